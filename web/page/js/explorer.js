// The explorer table: the name of the position's opening over it, the moves played from the
// position with their games, how those ended as a white / draw / black bar, the players'
// average rating, the performance of the side that played the move and the year it was last
// played; under them the total row of all the position's games. Clicking a row plays its
// move, when the rows are live (rows.js); the pointer on a row shows its move on the board.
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

// "ECO name" of an answer's opening, or "" for none.
export function openingText(opening) {
  return opening ? `${opening.eco} ${opening.name}` : '';
}

// The cells of a row (a "next moves" entry or the "position"): its games, the bar and the
// figures the answer gives (a figure it leaves out stays empty).
function fill(tr, label, row) {
  tr.insertCell().textContent = label;
  tr.insertCell().textContent = row.games.toLocaleString('en');
  tr.insertCell().append(bar(row));
  for (const key of ['average rating', 'performance']) {
    const cell = tr.insertCell();
    cell.className = 'figure';
    if (key in row) cell.textContent = String(row[key]);
  }
  const year = tr.insertCell();
  year.className = 'figure';
  if (row['last played']) {
    year.textContent = row['last played'].slice(0, 4);
    year.title = `last played ${row['last played']}`;
  }
}

export class Explorer {
  // onPlay(san, fen) for a clicked move of the position fen; onPoint(san or null, fen) as
  // the pointer comes onto a move's row or leaves it.
  constructor(table, onPlay, onPoint) {
    this.table = table;
    this.onPlay = onPlay;
    this.onPoint = onPoint;
    this.opening = document.getElementById('opening');
    this.guard = new RowGuard(table);
  }

  // The rows are no longer those of the question asked.
  pending() {
    this.guard.pending();
  }

  // Fills the table from an answer (its "next moves", "position" and "opening") of the
  // position fen; with no answer, empties it.
  show(answer, fen) {
    const body = this.table.tBodies[0];
    const foot = this.table.tFoot;
    body.replaceChildren();
    foot.replaceChildren();
    this.onPoint(null, fen);
    this.guard.shown(fen);
    this.opening.textContent = answer ? openingText(answer.opening) : '';
    if (!answer) return;
    for (const row of answer['next moves'] || []) {
      const tr = body.insertRow();
      tr.dataset.move = row.move;
      tr.dataset.fen = fen;
      fill(tr, row.move || '(game ends)', row);
      if (row.opening) tr.title = openingText(row.opening);
      if (!row.move) continue;
      tr.addEventListener('click', (event) => { if (this.guard.live(event)) this.onPlay(row.move, fen); });
      tr.addEventListener('pointerenter', () => this.onPoint(row.move, fen));
      tr.addEventListener('pointerleave', () => this.onPoint(null, fen));
    }
    if (answer.position && answer.position.games) fill(foot.insertRow(), 'Total', answer.position);
  }
}
