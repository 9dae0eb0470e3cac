// The board that plays record codes, for the scan and the index's facts: a light position
// that replays stored games from the start position with only what the query rules look
// at (pieces by square, type and colour, piece counts, material key, non-pawn material,
// side to move, castling rights, en-passant square). It keeps no history, so records of
// any length replay, and it accepts any 16-bit word as a move without reading or writing
// outside its tables.
#ifndef VELTRANE_DATABASE_FORMAT_RECORD_BOARD_H
#define VELTRANE_DATABASE_FORMAT_RECORD_BOARD_H

#include "board/types.h"

namespace Trovik {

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
  // Plays the move code m (no legality test; an empty from-square moves nothing).
  void play(Move m);
  // True when the side to move's king is attacked (false without exactly one king each).
  bool in_check() const;
  // True when both sides have exactly one king (the board is fit for move generation).
  bool has_kings() const { return count[W_KING] == 1 && count[B_KING] == 1; }

  // Board edits that keep counts, material key and non-pawn material up to date.
  void put(Piece pc, Square s);
  void remove(Square s);

 private:
  void relocate(Square from, Square to);
};

}  // namespace Trovik

#endif
