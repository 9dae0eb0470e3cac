// Rows that may change under the pointer (the explorer table, the engine lines) act on a
// click only when it is meant for them. Rows belong to the position they were computed for:
// while a newer answer is on its way they are marked stale and inert; rows of a new
// position take clicks only once they have been shown for a moment (no one aims at rows
// before seeing them: such a click was aimed at the rows they replaced); and the second
// click of a double click is not a second choice. While the server does not answer, no row
// acts. The rows' element has the class "stale" while they are, "arming" until they act.
import { isOffline } from './connection.js';

const ARMING = 200;  // ms

export class RowGuard {
  constructor(element) {
    this.element = element;
    this.fen = null;
    this.arming = null;
  }

  // A newer answer is on its way.
  pending() {
    this.element.classList.add('stale');
  }

  // The rows now shown belong to fen.
  shown(fen) {
    if (fen !== this.fen) {
      this.element.classList.add('arming');
      clearTimeout(this.arming);
      this.arming = setTimeout(() => this.element.classList.remove('arming'), ARMING);
    }
    this.fen = fen;
    this.element.classList.remove('stale');
  }

  // Whether a click on the rows should act.
  live(event) {
    const { classList } = this.element;
    return event.detail <= 1 && !classList.contains('stale') && !classList.contains('arming') && !isOffline();
  }
}
