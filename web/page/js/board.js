// The board: chessground shows a chess.js position and lets the side to move play its
// legal moves. A pawn that reaches the last rank asks which piece it becomes.
import { Chessground } from '../vendor/chessground.js';

function destinations(chess) {
  const dests = new Map();
  for (const m of chess.moves({ verbose: true })) {
    if (!dests.has(m.from)) dests.set(m.from, []);
    dests.get(m.from).push(m.to);
  }
  return dests;
}

const PIECES = [['q', 'queen'], ['r', 'rook'], ['b', 'bishop'], ['n', 'knight']];

export class Board {
  // onMove({from, to, promotion}) is called for a move the user plays.
  constructor(element, onMove) {
    this.element = element;
    this.onMove = onMove;
    this.chess = null;
    this.arrows = { engine: null, row: null };
    this.ground = Chessground(element, {
      movable: { free: false, color: 'white', showDests: true,
        events: { after: (from, to) => this.played(from, to) } },
      premovable: { enabled: false },
      draggable: { showGhost: true },
      highlight: { lastMove: true, check: true },
    });
  }

  played(from, to) {
    const piece = this.chess && this.chess.get(from);
    if (piece && piece.type === 'p' && (to[1] === '8' || to[1] === '1')) this.choose(piece.color, from, to);
    else this.onMove({ from, to });
  }

  // The chooser of the piece a pawn becomes, over the board; anything but a piece puts the
  // pawn back.
  choose(color, from, to) {
    const chooser = document.createElement('div');
    chooser.className = 'promotion';
    const row = document.createElement('div');
    for (const [letter, name] of PIECES) {
      const button = document.createElement('button');
      button.type = 'button';
      button.title = name[0].toUpperCase() + name.slice(1);
      button.dataset.piece = letter;
      const shown = document.createElement('piece');
      shown.className = `${name} ${color === 'w' ? 'white' : 'black'}`;
      button.append(shown);
      button.addEventListener('click', (e) => {
        e.stopPropagation();
        chooser.remove();
        this.onMove({ from, to, promotion: letter });
      });
      row.append(button);
    }
    chooser.append(row);
    chooser.addEventListener('click', () => {
      chooser.remove();
      this.onMove({ from, to: from });  // not a move: the position is shown again
    });
    this.element.append(chooser);
  }

  show(chess, lastMove) {
    this.chess = chess;
    this.element.querySelector('.promotion')?.remove();
    const turn = chess.turn() === 'w' ? 'white' : 'black';
    this.ground.set({
      fen: chess.fen(),
      turnColor: turn,
      check: chess.inCheck() ? turn : false,
      lastMove: lastMove ? [lastMove.from, lastMove.to] : undefined,
      movable: { color: turn, dests: destinations(chess) },
    });
  }

  // Shows an arrow of a kind ('engine': the engine's best move, 'row': the explorer row
  // under the pointer) for a move ({from, to}), or takes it away (null).
  arrow(kind, move) {
    this.arrows[kind] = move ? { orig: move.from, dest: move.to, brush: kind === 'engine' ? 'paleBlue' : 'green' } : null;
    this.ground.setAutoShapes(Object.values(this.arrows).filter(Boolean));
  }

  flip() {
    this.ground.toggleOrientation();
  }

  // Scrolls the window to the board when any of it is out of view (a narrow screen shows
  // the lists below it).
  bringIntoView() {
    const box = this.element.getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight) window.scrollBy({ top: box.top - 8 });
  }
}
