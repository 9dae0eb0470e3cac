// The time budgets of a move: the remaining clock is shared among the moves
// still to play, weighted by how important a move at that game ply usually
// is, for every hypothetical number of moves to the next time control.
#include "search/timeman.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "misc.h"
#include "search/thread.h"
#include "uci/options.h"

TimeManagement Time;

namespace {

enum TimeType { OptimumTime, MaxTime };

constexpr int MoveHorizon = 50;     // plan for at most this many moves ahead
constexpr double MaxRatio = 7.09;   // the maximum may exceed a fair share this much
constexpr double StealRatio = 0.35; // and take this share of the later moves' time

// How much a move at this game ply matters, on a curve falling with the ply.
double move_importance(int ply) {
  constexpr double XScale = 7.64;
  constexpr double XShift = 58.4;
  constexpr double Skew = 0.183;
  return std::pow(1 + std::exp((ply - XShift) / XScale), -Skew) + DBL_MIN;
}

// The share of myTime for this move when movesToGo moves share it.
template <TimeType T>
std::int64_t remaining(std::int64_t myTime, int movesToGo, int ply, int slowMover) {
  constexpr double TMaxRatio = T == OptimumTime ? 1 : MaxRatio;
  constexpr double TStealRatio = T == OptimumTime ? 0 : StealRatio;

  const double thisMoveImportance = move_importance(ply) * slowMover / 100;
  double otherMovesImportance = 0;
  for (int i = 1; i < movesToGo; ++i) otherMovesImportance += move_importance(ply + 2 * i);

  const double ratio1 = (TMaxRatio * thisMoveImportance) /
                        (TMaxRatio * thisMoveImportance + otherMovesImportance);
  const double ratio2 = (thisMoveImportance + TStealRatio * otherMovesImportance) /
                        (thisMoveImportance + otherMovesImportance);
  return std::int64_t(double(myTime) * std::min(ratio1, ratio2));
}

}  // namespace

void TimeManagement::init(Search::LimitsType& limits, Color us, int ply) {
  const std::int64_t minThinkingTime = int(Options["Minimum Thinking Time"]);
  const std::int64_t moveOverhead = int(Options["Move Overhead"]);
  const int slowMover = int(Options["Slow Mover"]);
  const int npmsec = int(Options["nodestime"]);

  // Nodes as time: from here on every time is a node count.
  if (npmsec) {
    if (!availableNodes) availableNodes = std::int64_t(npmsec) * limits.time[us];
    // Large clocks give node counts beyond the int range: they are capped.
    limits.time[us] = int(std::clamp<std::int64_t>(availableNodes, INT_MIN, INT_MAX));
    limits.inc[us] = int(std::clamp<std::int64_t>(std::int64_t(limits.inc[us]) * npmsec, INT_MIN, INT_MAX));
    limits.nodesPerMs = npmsec;
  }

  startTime = limits.startTime;
  optimumTime = maximumTime = std::max<std::int64_t>(limits.time[us], minThinkingTime);

  const int maxMTG =
      limits.movesToGo >= 1 && limits.movesToGo <= MoveHorizon ? limits.movesToGo : MoveHorizon;

  // Try every number of moves to go up to the horizon and keep the tightest budget.
  for (int hypMTG = 1; hypMTG <= maxMTG; ++hypMTG) {
    std::int64_t hypMyTime = std::int64_t(limits.time[us]) +
                             std::int64_t(limits.inc[us]) * (hypMTG - 1) -
                             moveOverhead * (2 + std::min(hypMTG, 40));
    hypMyTime = std::max<std::int64_t>(hypMyTime, 0);

    optimumTime = std::min(optimumTime, minThinkingTime + remaining<OptimumTime>(
                                                              hypMyTime, hypMTG, ply, slowMover));
    maximumTime = std::min(maximumTime,
                           minThinkingTime + remaining<MaxTime>(hypMyTime, hypMTG, ply, slowMover));
  }

  if (Options["Ponder"]) optimumTime += optimumTime / 4;
}

std::int64_t TimeManagement::elapsed() const {
  return Search::Limits.nodesPerMs ? std::int64_t(Threads.nodes_searched())
                                   : now() - startTime;
}
