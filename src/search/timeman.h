// Time management: turns the clock of a "go" command into an optimum time,
// after which no new iteration is started, and a maximum time, after which the
// search is stopped at once. With "nodestime" set, time is counted in searched
// nodes, from a node budget kept across the moves of a game.
#ifndef VELTRANE_SEARCH_TIMEMAN_H
#define VELTRANE_SEARCH_TIMEMAN_H

#include <cstdint>

#include "board/types.h"
#include "search/search.h"

class TimeManagement {
 public:
  // Sets the budgets of a search; may switch limits to nodes as time.
  void init(Search::LimitsType& limits, Color us, int ply);
  std::int64_t optimum() const { return optimumTime; }
  std::int64_t maximum() const { return maximumTime; }
  // Milliseconds since the search started, or nodes searched in nodes-as-time mode.
  std::int64_t elapsed() const;

  // Node budget of the game in nodes-as-time mode; 0 = not yet set.
  std::int64_t availableNodes = 0;

 private:
  std::int64_t startTime = 0;
  std::int64_t optimumTime = 0;
  std::int64_t maximumTime = 0;
};

extern TimeManagement Time;

#endif
