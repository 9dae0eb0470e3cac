// The explorer table: the moves played from the position, with their games and how those
// ended as a white / draw / black bar. Clicking a row plays its move.

function percent(part, whole) {
  return whole ? (100 * part) / whole : 0;
}

function bar(row) {
  const el = document.createElement('div');
  el.className = 'bar';
  for (const [cls, key] of [['white', 'white wins'], ['draw', 'draws'], ['black', 'black wins']]) {
    const share = percent(row[key], row.games);
    const span = document.createElement('span');
    span.className = cls;
    span.style.width = `${share}%`;
    span.textContent = share >= 12 ? `${Math.round(share)}%` : '';
    span.title = `${row[key]} (${share.toFixed(1)}%)`;
    el.append(span);
  }
  return el;
}

// Fills the table from the answer's "next moves"; onPlay(san) for a clicked move.
export function showExplorer(table, nextMoves, onPlay) {
  const body = table.tBodies[0];
  body.replaceChildren();
  for (const row of nextMoves) {
    const tr = body.insertRow();
    tr.dataset.move = row.move;
    tr.insertCell().textContent = row.move || '(game ends)';
    tr.insertCell().textContent = row.games.toLocaleString('en');
    tr.insertCell().append(bar(row));
    if (row.move) tr.addEventListener('click', () => onPlay(row.move));
  }
}
