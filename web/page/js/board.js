// The board: chessground shows a chess.js position and lets the side to move play its
// legal moves (promotions become queens).
import { Chessground } from '../vendor/chessground.js';

function destinations(chess) {
  const dests = new Map();
  for (const m of chess.moves({ verbose: true })) {
    if (!dests.has(m.from)) dests.set(m.from, []);
    dests.get(m.from).push(m.to);
  }
  return dests;
}

export class Board {
  // onMove({from, to, promotion}) is called for a move the user plays.
  constructor(element, onMove) {
    this.ground = Chessground(element, {
      movable: { free: false, color: 'white', showDests: true,
        events: { after: (from, to) => onMove({ from, to, promotion: 'q' }) } },
      premovable: { enabled: false },
      draggable: { showGhost: true },
      highlight: { lastMove: true, check: true },
    });
  }

  show(chess, lastMove) {
    const turn = chess.turn() === 'w' ? 'white' : 'black';
    this.ground.set({
      fen: chess.fen(),
      turnColor: turn,
      check: chess.inCheck() ? turn : false,
      lastMove: lastMove ? [lastMove.from, lastMove.to] : undefined,
      movable: { color: turn, dests: destinations(chess) },
    });
  }

  flip() {
    this.ground.toggleOrientation();
  }
}
