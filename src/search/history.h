// The move-ordering statistics each search thread learns: the history of
// (piece, destination), counter moves, the history of (colour, origin,
// destination) and the follow-up history of move pairs. All share one update
// rule that pulls a value towards 32 times the bonus and keeps it bounded.
#ifndef VELTRANE_SEARCH_HISTORY_H
#define VELTRANE_SEARCH_HISTORY_H

#include <cstdint>
#include <cstring>

#include "board/types.h"

namespace Search {

// Moves v towards 32 * bonus by |bonus| / D of the distance; a bonus of 324 or
// more in size is ignored.
template <int D> inline void update_stat(std::int32_t& v, int bonus) {
  const int absBonus = bonus < 0 ? -bonus : bonus;
  if (absBonus >= 324) return;
  v -= v * absBonus / D;
  v += bonus * 32;
}

}  // namespace Search

// Values indexed by [piece][destination], updated with divisor D.
template <int D> struct PieceToStats {
  const std::int32_t* operator[](Piece pc) const { return table[pc]; }
  std::int32_t* operator[](Piece pc) { return table[pc]; }
  void update(Piece pc, Square to, int bonus) { Search::update_stat<D>(table[pc][to], bonus); }
  void clear() { std::memset(table, 0, sizeof(table)); }

  std::int32_t table[PIECE_NB][SQUARE_NB];
};

// The history of quiet moves by moved piece and destination.
struct HistoryTable : PieceToStats<324> {
  // Lifts capturing evasions above every quiet evasion.
  static constexpr int Max = 1 << 28;
};

// One slice of the pair history: how each (piece, destination) did as a
// follow-up of one given move.
using PieceToHistory = PieceToStats<936>;

// The pair history: one slice per (piece, destination) of the earlier move.
struct PairHistoryTable {
  PieceToHistory& slice(Piece pc, Square to) { return table[pc][to]; }
  const PieceToHistory& slice(Piece pc, Square to) const { return table[pc][to]; }
  void clear() { std::memset(static_cast<void*>(table), 0, sizeof(table)); }

  PieceToHistory table[PIECE_NB][SQUARE_NB];
};

// The reply that last refuted a move of a piece to a square.
struct CounterMoveTable {
  Move& operator()(Piece pc, Square to) { return table[pc][to]; }
  Move operator()(Piece pc, Square to) const { return table[pc][to]; }
  void clear() { std::memset(table, 0, sizeof(table)); }

  Move table[PIECE_NB][SQUARE_NB];
};

// The history of quiet moves by side, origin and destination.
struct FromToTable {
  std::int32_t get(Color c, Move m) const { return table[c][from_sq(m)][to_sq(m)]; }
  void update(Color c, Move m, int bonus) {
    Search::update_stat<324>(table[c][from_sq(m)][to_sq(m)], bonus);
  }
  void clear() { std::memset(table, 0, sizeof(table)); }

  std::int32_t table[COLOR_NB][SQUARE_NB][SQUARE_NB];
};

#endif
