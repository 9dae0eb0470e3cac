// The board that plays record codes, for the scan and the index's facts: a light position
// that replays stored games from the start position with only what the query rules look
// at (pieces by square, type and colour, piece counts, material key, non-pawn material,
// side to move, castling rights, en-passant square). It keeps no history, so records of
// any length replay, and it accepts any 16-bit word as a move without reading or writing
// outside its tables.
#ifndef VELTRANE_DATABASE_FORMAT_RECORD_BOARD_H
#define VELTRANE_DATABASE_FORMAT_RECORD_BOARD_H

#include "board/bitboard.h"
#include "board/position.h"

namespace Trovik::Format {

struct RecordBoard {
  Piece board[SQUARE_NB];
  Bitboard byType[PIECE_TYPE_NB];   // index 0: all pieces
  Bitboard byColor[COLOR_NB];
  int count[PIECE_NB];
  int nonPawnMaterial[COLOR_NB];
  Key materialKey;
  Color sideToMove;
  int castlingRights;
  Square epSquare;

  // Sets the standard start position.
  void reset();
  // Plays the move code m (no legality test; an empty from-square moves nothing). With
  // Full false only the pieces by square, their counts and the side to move are kept
  // (what the index's facts read): the rest of the board is wrong from then on.
  template <bool Full = true> void play(Move m);
  // True when the side to move's king is attacked (false without exactly one king each).
  bool in_check() const;
  // True when both sides have exactly one king (the board is fit for move generation).
  bool has_kings() const { return count[W_KING] == 1 && count[B_KING] == 1; }

  // Board edits that keep counts, material key and non-pawn material up to date (with
  // Full false, only the pieces by square and their counts).
  template <bool Full = true> void put(Piece pc, Square s);
  template <bool Full = true> void remove(Square s);

 private:
  template <bool Full> void relocate(Piece pc, Square from, Square to);
  // Castling, en passant, promotion and the codes that move nothing (the rare moves).
  template <bool Full> void play_special(Move m, Square from, Square to, Piece pc);
  // The castling rights lost when a piece moves from or to each square.
  static const int RightsLost[SQUARE_NB];
};

// The edits and the move are defined here so that the loops that replay records (the
// scan's and the index's facts) have them inlined.

// The middlegame value of a piece that counts as non-pawn material (0 for pawns and
// kings), without a branch: the captured piece's type follows no pattern.
inline int non_pawn_value(Piece pc) {
  const int counted = (type_of(pc) != PAWN) & (type_of(pc) != KING);
  return PieceValue[MG][pc] & -counted;
}

// Puts a piece on an empty square. Material key and non-pawn material are kept the way the
// engine's position keeps them (the count keys of Zobrist::psq, the middlegame piece
// values), so the patterns the query compiler builds compare directly.
template <bool Full>
inline void RecordBoard::put(Piece pc, Square s) {
  board[s] = pc;
  ++count[pc];
  if constexpr (!Full)
    return;
  byType[ALL_PIECES] |= SquareBB[s];
  byType[type_of(pc)] |= SquareBB[s];
  byColor[color_of(pc)] |= SquareBB[s];
  materialKey ^= Zobrist::psq[pc][count[pc] - 1];
  nonPawnMaterial[color_of(pc)] += non_pawn_value(pc);
}

// Takes away the piece on s, if any.
template <bool Full>
inline void RecordBoard::remove(Square s) {
  const Piece pc = board[s];
  if (pc == NO_PIECE)
    return;
  board[s] = NO_PIECE;
  --count[pc];
  if constexpr (!Full)
    return;
  byType[ALL_PIECES] ^= SquareBB[s];
  byType[type_of(pc)] ^= SquareBB[s];
  byColor[color_of(pc)] ^= SquareBB[s];
  materialKey ^= Zobrist::psq[pc][count[pc]];
  nonPawnMaterial[color_of(pc)] -= non_pawn_value(pc);
}

// Moves the piece pc on from to the empty square to; counts and keys stay as they are.
template <bool Full>
inline void RecordBoard::relocate(Piece pc, Square from, Square to) {
  board[from] = NO_PIECE;
  board[to] = pc;
  if constexpr (!Full)
    return;
  const Bitboard fromTo = SquareBB[from] ^ SquareBB[to];
  byType[ALL_PIECES] ^= fromTo;
  byType[type_of(pc)] ^= fromTo;
  byColor[color_of(pc)] ^= fromTo;
}

template <bool Full>
inline void RecordBoard::play(Move m) {
  const Square from = from_sq(m), to = to_sq(m);
  const Piece pc = board[from];
  if (type_of(m) != NORMAL || pc == NO_PIECE || from == to)
    return play_special<Full>(m, from, to, pc);
  if constexpr (!Full) {
    remove<false>(to);
    relocate<false>(pc, from, to);
    sideToMove = ~sideToMove;
    return;
  }
  // Everything is read before the board is written, so that nothing is read twice.
  const int rights = castlingRights & ~(RightsLost[from] | RightsLost[to]);
  // 0 for a pawn's double step; a select, as which moves are one follows no pattern.
  const int notDoubleStep = (int(type_of(pc)) ^ PAWN) | (int(to) ^ int(from) ^ 16);
  const Square ep = notDoubleStep ? SQ_NONE : Square((int(from) + int(to)) >> 1);
  remove(to);
  relocate<true>(pc, from, to);
  castlingRights = rights;
  epSquare = ep;
  sideToMove = ~sideToMove;
}

}  // namespace Trovik::Format

#endif
