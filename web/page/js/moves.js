// The move list of the line: numbered SAN moves, the shown one marked; clicking a move
// shows the position after it. While the line leaves an opened game, the game's moves are
// listed with the line's own moves as a variation in brackets at the ply where it leaves;
// clicking a move of the game goes back to the game's line.

// The items (elements `tag`) of moves[from..to) of a line that starts at `start`; a black
// move that opens a run is numbered "n…". onClick(i) for the i-th move (from 0); current:
// the index of the shown move.
function items(tag, start, moves, from, to, current, onClick) {
  const firstWhite = start.split(' ')[1] === 'w';
  const firstNumber = Number(start.split(' ')[5]) || 1;
  const out = [];
  for (let i = from; i < to; i++) {
    const whiteMove = (i % 2 === 0) === firstWhite;
    const number = firstNumber + Math.floor((i + (firstWhite ? 0 : 1)) / 2);
    const li = document.createElement(tag);
    if (whiteMove || i === from) {
      const n = document.createElement('span');
      n.className = 'number';
      n.textContent = whiteMove ? `${number}.` : `${number}…`;
      li.append(n);
    }
    const m = document.createElement('span');
    m.className = 'move' + (i === current ? ' current' : '');
    m.textContent = moves[i].san;
    m.dataset.ply = i + 1;
    m.addEventListener('click', () => onClick(i));
    li.append(m);
    out.push(li);
  }
  return out;
}

// Scrolls the list's own box (never the window) so that its shown move is in view.
function keepInView(list) {
  const current = list.querySelector('.current');
  if (!current) return;
  const top = current.offsetTop, bottom = top + current.offsetHeight;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
}

// Lists the line; game (an OpenGame of games.js, or null) is the game opened, whose line
// stays listed while the line leaves it. onGo(ply) shows the line at a ply.
export function showMoves(list, line, onGo, game = null) {
  list.replaceChildren();
  const branch = game ? game.branch(line) : -1;
  const shown = line.ply - 1;
  const go = (i) => onGo(i + 1);
  if (branch < 0) {
    list.append(...items('li', line.start, line.moves, 0, line.moves.length, shown, go));
  } else {
    const back = (i) => { game.restore(line, i + 1); onGo(i + 1); };
    list.append(...items('li', line.start, game.moves, 0, branch, shown, go));
    const variation = document.createElement('li');
    variation.className = 'variation';
    variation.append(...items('span', line.start, line.moves, branch, line.moves.length, shown, go));
    list.append(variation);
    list.append(...items('li', line.start, game.moves, branch, game.moves.length, -1, back));
  }
  keepInView(list);
}
