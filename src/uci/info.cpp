// The search information line: after each iteration (and each MultiPV line)
// the main thread prints, for every line of the thread's root moves, depth,
// score with its bound, nodes, speed, table use, tablebase hits, time and the
// principal variation.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"
#include "uci/uci.h"
#include "uci/options.h"

std::string UCI::pv(const Position& pos, Depth depth, Value alpha, Value beta) {
  const Thread* th = pos.this_thread();
  const Search::RootMoves& rootMoves = th->rootMoves;
  const std::int64_t elapsed = Time.elapsed() + 1;
  const std::size_t multiPV = std::min(std::size_t(int(Options["MultiPV"])), rootMoves.size());
  const std::uint64_t nodes = Threads.nodes_searched();
  const std::uint64_t tbHits = Threads.tb_hits() + (Tablebases::RootInTB ? rootMoves.size() : 0);

  std::ostringstream ss;
  bool first = true;
  for (std::size_t i = 0; i < multiPV; ++i) {
    // Lines after the one being searched show the previous iteration.
    const bool updated = i <= th->pvIndex;
    if (depth == ONE_PLY && !updated) continue;

    const Depth d = updated ? depth : depth - ONE_PLY;
    Value v = updated ? rootMoves[i].score : rootMoves[i].previousScore;
    // A root in the tablebases reports the tablebase score unless a mate was found.
    const bool tb = Tablebases::RootInTB && std::abs(v) < VALUE_MATE - MAX_PLY;
    if (tb) v = Tablebases::Score;

    if (!first) ss << "\n";
    first = false;

    ss << "info depth " << int(d) << " seldepth " << th->maxPlyReached << " multipv " << i + 1
       << " score " << UCI::value(v);
    if (!tb && i == th->pvIndex) ss << (v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");
    ss << " nodes " << nodes << " nps " << nodes * 1000 / std::uint64_t(elapsed);
    if (elapsed > 1000) ss << " hashfull " << TT.hashfull();
    ss << " tbhits " << tbHits << " time " << elapsed << " pv";
    for (Move m : rootMoves[i].pv) ss << " " << UCI::move(m, pos.is_chess960());
  }
  return ss.str();
}
