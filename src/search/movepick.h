// The move picker: hands out the moves of one search node one at a time, best
// first, generating each class of moves only when the previous class is used
// up: the table move, good captures, killers and the counter move, quiet moves
// by learned history, then the losing captures. Variants serve the main search,
// the quiescence search (captures, checks, recaptures) and ProbCut.
#ifndef VELTRANE_SEARCH_MOVEPICK_H
#define VELTRANE_SEARCH_MOVEPICK_H

#include "board/movegen.h"
#include "board/position.h"
#include "board/types.h"
#include "search/history.h"
#include "search/search.h"

class MovePicker {
 public:
  MovePicker(const MovePicker&) = delete;
  MovePicker& operator=(const MovePicker&) = delete;

  // Main search at depth d >= 1.
  MovePicker(const Position& p, Move ttm, Depth d, Search::Stack* s);
  // Quiescence search at depth d <= 0; rs is the recapture square.
  MovePicker(const Position& p, Move ttm, Depth d, Square rs);
  // ProbCut: captures whose exchange value exceeds th.
  MovePicker(const Position& p, Move ttm, Value th);

  // The next pseudo-legal move, or MOVE_NONE when none is left.
  Move next_move();

 private:
  template <GenType Kind> void score();
  ExtMove pick_best();
  bool usable_refutation(Move m) const;
  ExtMove* begin() { return cur; }
  ExtMove* end() { return endMoves; }

  const Position& pos;
  const Search::Stack* ss = nullptr;
  Move countermove = MOVE_NONE;
  Depth depth = DEPTH_ZERO;
  Move ttMove;
  Square recaptureSquare = SQ_NONE;
  Value threshold = VALUE_ZERO;
  int stage;
  ExtMove *cur, *endMoves, *endBadCaptures;
  ExtMove moves[MAX_MOVES];
};

#endif
