// The explorer table: the moves played from the position, with their games and how those
// ended as a white / draw / black bar. Clicking a row plays its move, when the rows are
// live (rows.js).
import { RowGuard } from './rows.js';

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

export class Explorer {
  // onPlay(san, fen) for a clicked move of the position fen.
  constructor(table, onPlay) {
    this.table = table;
    this.onPlay = onPlay;
    this.guard = new RowGuard(table);
  }

  // The rows are no longer those of the question asked.
  pending() {
    this.guard.pending();
  }

  // Fills the table from the answer's "next moves" of the position fen; with no fen, empties it.
  show(nextMoves, fen) {
    const body = this.table.tBodies[0];
    body.replaceChildren();
    this.guard.shown(fen);
    for (const row of nextMoves) {
      const tr = body.insertRow();
      tr.dataset.move = row.move;
      tr.dataset.fen = fen;
      tr.insertCell().textContent = row.move || '(game ends)';
      tr.insertCell().textContent = row.games.toLocaleString('en');
      tr.insertCell().append(bar(row));
      if (row.move) tr.addEventListener('click', (event) => { if (this.guard.live(event)) this.onPlay(row.move, fen); });
    }
  }
}
