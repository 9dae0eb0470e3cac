// The search's shared records: the limits of a "go" command, the root moves
// each thread keeps and reorders, the stop signals, and the per-ply stack
// record of the alpha-beta search. Search::init fills the reduction tables at
// start-up; Search::clear forgets everything learned (table, statistics).
#ifndef VELTRANE_SEARCH_SEARCH_H
#define VELTRANE_SEARCH_SEARCH_H

#include <atomic>
#include <cstdint>
#include <istream>
#include <vector>

#include "board/types.h"
#include "search/history.h"

class Position;

namespace Search {

// Depths of the quiescence search: quiet checks at 0, captures only below,
// recaptures only from DEPTH_QS_RECAPTURES on.
constexpr Depth DEPTH_QS_CHECKS = DEPTH_ZERO;
constexpr Depth DEPTH_QS_NO_CHECKS = Depth(-1);
constexpr Depth DEPTH_QS_RECAPTURES = Depth(-5);

// An int that the command loop may change while searching threads read it.
class SharedInt {
 public:
  SharedInt(int v = 0) : value(v) {}
  SharedInt(const SharedInt& other) : value(int(other)) {}
  SharedInt& operator=(const SharedInt& other) { return *this = int(other); }
  SharedInt& operator=(int v) {
    value.store(v, std::memory_order_relaxed);
    return *this;
  }
  operator int() const { return value.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> value;
};

// The limits of one search, as given by "go" or by the benchmark.
struct LimitsType {
  // True when the clock decides how long to think.
  bool use_time_management() const { return !(mate | moveTime | depth | nodes | infinite); }

  std::vector<Move> searchMoves;
  int time[COLOR_NB] = {0, 0};
  int inc[COLOR_NB] = {0, 0};
  int nodesPerMs = 0;
  int movesToGo = 0;
  int depth = 0;
  int moveTime = 0;
  int mate = 0;
  int infinite = 0;
  SharedInt ponder = 0;
  std::int64_t nodes = 0;
  std::int64_t startTime = 0;
};

// One legal move of the root position with its score and principal variation.
struct RootMove {
  explicit RootMove(Move m) : pv(1, m) {}

  // Higher scores sort first.
  bool operator<(const RootMove& m) const { return m.score < score; }
  bool operator==(Move m) const { return pv[0] == m; }
  // Completes a one-move line with the table's reply; true when pv has 2+ moves.
  bool ponder_from_table(Position& pos);

  Value score = -VALUE_INFINITE;
  Value previousScore = -VALUE_INFINITE;
  std::vector<Move> pv;
};

using RootMoves = std::vector<RootMove>;

// Signals written by the command loop and read by every searching thread.
struct SignalsType {
  std::atomic_bool stop{false};
  std::atomic_bool stopOnPonderHit{false};
  // A stop asked for by the command loop, and whether the main thread has
  // ended its first iteration (ask_stop, first_iteration_done).
  std::atomic_bool stopAsked{false};
  std::atomic_bool firstIterationDone{true};
};

// The record of one ply of the search stack.
struct Stack {
  Move* pv;
  int ply;
  Move currentMove;
  Move excludedMove;
  Move killers[2];
  Value staticEval;
  int statScore;
  bool skipEarlyPruning;
  int moveCount;
  PieceToHistory* pairSlice;
};

extern SignalsType Signals;
extern LimitsType Limits;

// Fills the reduction table at start-up.
void init();
// Clears the transposition table and every thread's statistics.
void clear();
// Reads the words of a "go" command (after "go") into a limits record.
LimitsType parse_go(const Position& pos, std::istream& is);
// "stop" and "quit": raises the stop signal, or, while the main thread is
// still in its first iteration, has that iteration raise it when it ends, so
// that every answer is a searched move (the first iteration takes
// microseconds).
void ask_stop();
// Called by the main thread once its first iteration has ended, or when it
// has no search to make: a stop asked for meanwhile is raised now.
void first_iteration_done();

}  // namespace Search

#endif
