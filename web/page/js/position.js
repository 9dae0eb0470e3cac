// The line shown on the board: a start position and the moves played from it, and the ply
// shown. Playing a move away from the line's end replaces the rest of the line. The
// database query of a position is its piece placement, its exact material and the side to
// move (the query language needs no castling or en passant rights for that).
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

// The material code of a position: White's pieces then Black's, each from the king down.
export function material(chess) {
  const order = 'kqrbnp';
  const count = { w: {}, b: {} };
  for (const row of chess.board())
    for (const sq of row)
      if (sq) count[sq.color][sq.type] = (count[sq.color][sq.type] || 0) + 1;
  let code = '';
  for (const side of ['w', 'b'])
    for (const t of order) code += t.toUpperCase().repeat(count[side][t] || 0);
  return code;
}

// The query conditions that hold exactly at this position.
export function positionConditions(chess) {
  const [placement, side] = chess.fen().split(' ');
  return { 'sub-fen': placement, material: material(chess), stm: side === 'w' ? 'white' : 'black' };
}
