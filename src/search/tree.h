// What the iterative deepening and the tree search share inside the search:
// the draw value by colour, the easy-move record of the main thread, the
// clock check, and the entry into the alpha-beta search at the root.
#ifndef VELTRANE_SEARCH_TREE_H
#define VELTRANE_SEARCH_TREE_H

#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "search/search.h"

namespace Search {

// The first three moves of the main line, kept over a search and the next:
// when the expected reply is played and the line stays stable, the next
// search may stop early on its third move.
struct EasyMoveManager {
  // Forgets the remembered line.
  void clear() { *this = EasyMoveManager(); }
  // The remembered answer when key is the position the line leads to.
  Move get(Key key) const { return expectedKey == key ? expectedPv[2] : MOVE_NONE; }
  // Remembers the first three moves of newPv (which has at least three).
  void update(Position& pos, const std::vector<Move>& newPv);

  int stableCount = 0;
  Key expectedKey = 0;
  Move expectedPv[3] = {MOVE_NONE, MOVE_NONE, MOVE_NONE};
};

extern EasyMoveManager EasyMove;
extern Value DrawValue[COLOR_NB];

// Searches the root position with the window (alpha, beta) to depth.
Value search_root(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth);

// Raises the stop signal when a time or node limit has been reached.
void check_time();

}  // namespace Search

#endif
