// Move generation: writes the moves of a position into a caller-supplied
// array of ExtMove and returns the end of the filled part. Six kinds, from
// captures for the quiescence search to all legal moves; the order of the
// generated moves is fixed (pieces in piece-list order, squares lowest first).
#ifndef VELTRANE_BOARD_MOVEGEN_H
#define VELTRANE_BOARD_MOVEGEN_H

#include <algorithm>

#include "board/types.h"

class Position;

enum GenType { CAPTURES, QUIETS, QUIET_CHECKS, EVASIONS, NON_EVASIONS, LEGAL };

// Writes the moves of kind T; the array must have room for MAX_MOVES entries.
template <GenType T> ExtMove* generate(const Position& pos, ExtMove* moveList);

// The moves of one kind, generated on construction.
template <GenType T> struct MoveList {
  explicit MoveList(const Position& pos) : last(generate<T>(pos, moveList)) {}
  const ExtMove* begin() const { return moveList; }
  const ExtMove* end() const { return last; }
  std::size_t size() const { return std::size_t(last - moveList); }
  bool contains(Move move) const {
    return std::find_if(begin(), end(), [move](const ExtMove& m) { return m.move == move; }) != end();
  }

 private:
  ExtMove moveList[MAX_MOVES], *last;
};

#endif
