// Perft for the board tests: counts the leaves of the legal move tree,
// with bulk counting at the last ply.
#ifndef VELTRANE_TESTS_BOARD_PERFT_H
#define VELTRANE_TESTS_BOARD_PERFT_H

#include <cstdint>

#include "board/movegen.h"
#include "board/position.h"

// Number of legal move sequences of the given length from pos.
inline std::uint64_t perft(Position& pos, int depth) {
  const MoveList<LEGAL> moves(pos);
  if (depth <= 1) return depth == 1 ? moves.size() : 1;

  StateInfo st;
  std::uint64_t nodes = 0;
  for (const ExtMove& m : moves) {
    pos.do_move(m, st, pos.gives_check(m));
    nodes += perft(pos, depth - 1);
    pos.undo_move(m);
  }
  return nodes;
}

#endif
