// The line shown on the board: a start position and the moves played from it, and the ply
// shown. Playing a move away from the line's end replaces the rest of the line.
import { Chess } from '../vendor/chess.js';

export const START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

export class Line {
  constructor(fen = START) {
    this.reset(fen);
  }

  // A new line from fen; throws when chess.js refuses the FEN.
  reset(fen = START) {
    const chess = new Chess(fen);
    this.start = chess.fen();
    this.moves = [];  // verbose chess.js moves
    this.ply = 0;
    this.title = '';
  }

  // A game's moves from its PGN text, shown at ply (clamped to the game); title(tags)
  // names the game from its tags.
  load(pgn, ply, title) {
    const chess = new Chess();
    chess.loadPgn(pgn);
    this.start = START;
    this.moves = chess.history({ verbose: true });
    this.ply = Math.max(0, Math.min(ply, this.moves.length));
    this.title = title(chess.getHeaders());
  }

  // The position at the shown ply, from the FEN its move left (replaying the line would cost
  // a millisecond or more a move, several times a click).
  chess() {
    return new Chess(this.ply ? this.moves[this.ply - 1].after : this.start);
  }

  // Plays a move (SAN or {from, to, promotion}) at the shown ply; false when illegal.
  play(move) {
    const chess = this.chess();
    let played;
    try {
      played = chess.move(move);
    } catch {
      return false;
    }
    if (this.ply < this.moves.length && this.moves[this.ply].san === played.san) {
      this.ply++;
      return true;
    }
    this.moves = this.moves.slice(0, this.ply);
    this.moves.push(played);
    this.ply++;
    this.title = '';
    return true;
  }

  go(ply) {
    this.ply = Math.max(0, Math.min(ply, this.moves.length));
  }
}

// A move in UCI notation ("e2e4", "e7e8q"; castling as the king's move, "e1g1").
function uci(move) {
  return move.from + move.to + (move.promotion || '');
}

// The query keys of the position at the line's shown ply: its start as "fen" and the moves
// played since as "line", so the database counts every game that reaches the position, by
// any order of moves, and names it along the way it was reached.
export function positionKeys(line) {
  return { fen: line.start, line: line.moves.slice(0, line.ply).map(uci) };
}
