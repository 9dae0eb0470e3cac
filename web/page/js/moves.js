// The move list of the line: numbered SAN moves, the shown one marked; clicking a move
// shows the position after it.

export function showMoves(list, line, onGo) {
  list.replaceChildren();
  const firstWhite = line.start.split(' ')[1] === 'w';
  let number = Number(line.start.split(' ')[5]) || 1;
  line.moves.forEach((move, i) => {
    const whiteMove = (i % 2 === 0) === firstWhite;
    const li = document.createElement('li');
    if (whiteMove || i === 0) {
      const n = document.createElement('span');
      n.className = 'number';
      n.textContent = whiteMove ? `${number}.` : `${number}…`;
      li.append(n);
    }
    const m = document.createElement('span');
    m.className = 'move' + (i + 1 === line.ply ? ' current' : '');
    m.textContent = move.san;
    m.dataset.ply = i + 1;
    m.addEventListener('click', () => onGo(i + 1));
    li.append(m);
    list.append(li);
    if (!whiteMove) number++;
  });
  const current = list.querySelector('.current');
  if (current) current.scrollIntoView({ block: 'nearest' });
}
