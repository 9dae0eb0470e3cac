// Iterative deepening: every thread deepens its own search of the root with
// aspiration windows and an optional MultiPV loop; the main thread also sets
// the time limits, decides when to stop, picks the thread whose result is
// reported and prints "bestmove". Also the reading of the "go" command, the
// strength limit and the reset of everything a search learns.
#include "search/search.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "board/prng.h"
#include "misc.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tree.h"
#include "search/tt.h"
#include "uci/uci.h"
#include "uci/options.h"

namespace Search {

SignalsType Signals;
LimitsType Limits;

}  // namespace Search

using namespace Search;

namespace {

// Secondary threads skip some depths so that the threads spread over
// different depths: thread i skips depth d when flags[(d + game ply) % size]
// of row (i - 1) % 20 is set.
struct HalfDensityRow {
  int size;
  int flags[8];
};

constexpr HalfDensityRow HalfDensity[20] = {
    {2, {0, 1}},
    {2, {1, 0}},
    {4, {0, 0, 1, 1}},
    {4, {0, 1, 1, 0}},
    {4, {1, 1, 0, 0}},
    {4, {1, 0, 0, 1}},
    {6, {0, 0, 0, 1, 1, 1}},
    {6, {0, 0, 1, 1, 1, 0}},
    {6, {0, 1, 1, 1, 0, 0}},
    {6, {1, 1, 1, 0, 0, 0}},
    {6, {1, 1, 0, 0, 0, 1}},
    {6, {1, 0, 0, 0, 1, 1}},
    {8, {0, 0, 0, 0, 1, 1, 1, 1}},
    {8, {0, 0, 0, 1, 1, 1, 1, 0}},
    {8, {0, 0, 1, 1, 1, 1, 0, 0}},
    {8, {0, 1, 1, 1, 1, 0, 0, 0}},
    {8, {1, 1, 1, 1, 0, 0, 0, 0}},
    {8, {1, 1, 1, 0, 0, 0, 0, 1}},
    {8, {1, 1, 0, 0, 0, 0, 1, 1}},
    {8, {1, 0, 0, 0, 0, 1, 1, 1}}};

// The strength limit: below level 20 the reported move is chosen among the
// best lines with a random push that grows with the weakness.
struct Skill {
  explicit Skill(int l) : level(l) {}
  bool enabled() const { return level < 20; }
  bool is_pick_depth(int depth) const { return depth == level + 1; }
  Move chosen_move(std::size_t multiPV) { return best ? best : pick_best(multiPV); }
  Move pick_best(std::size_t multiPV);

  int level;
  Move best = MOVE_NONE;
};

// Picks among the first multiPV root moves of the main thread (sorted best
// first) the one whose score plus a random push is highest.
Move Skill::pick_best(std::size_t multiPV) {
  const RootMoves& rootMoves = Threads.main()->rootMoves;
  static PRNG rng{std::uint64_t(now())};

  const int topScore = rootMoves[0].score;
  const int delta = std::min(topScore - int(rootMoves[multiPV - 1].score), int(PawnValueMg));
  const unsigned weakness = unsigned(120 - 2 * level);
  int maxScore = -VALUE_INFINITE;

  for (std::size_t i = 0; i < multiPV; ++i) {
    const unsigned push = (weakness * unsigned(topScore - rootMoves[i].score) +
                           unsigned(delta) * (rng.rand<unsigned>() % weakness)) /
                          128;
    if (rootMoves[i].score + int(push) > maxScore) {
      maxScore = rootMoves[i].score + int(push);
      best = rootMoves[i].pv[0];
    }
  }
  return best;
}

// Reads the number after a "go" word; a word that is no number, or is out of
// range, leaves 0 and ends the reading of the line.
template <typename T> bool read_number(std::istream& is, T& field) {
  if (is >> field) return true;
  field = 0;
  return false;
}

// The same for a count (plies, nodes, milliseconds, moves), where a number
// below 0 means no limit, as 0 does; only the clocks may be negative.
template <typename T> bool read_count(std::istream& is, T& field) {
  const bool ok = read_number(is, field);
  field = std::max(field, T(0));
  return ok;
}

// The words of "go" that end a "searchmoves" list.
bool is_go_word(const std::string& word) {
  for (const char* w : {"searchmoves", "wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes",
                        "movetime", "mate", "infinite", "ponder"})
    if (word == w) return true;
  return false;
}

}  // namespace

namespace Search {

LimitsType parse_go(const Position& pos, std::istream& is) {
  LimitsType limits;
  limits.startTime = now();

  std::string token;
  bool ok = true;
  bool listing = false;  // reading the moves after "searchmoves"
  while (ok && is >> token) {
    if (listing && !is_go_word(token)) {
      // A word that is no legal move is left out: a list without one restricts nothing.
      const Move m = UCI::to_move(pos, token);
      if (m != MOVE_NONE) limits.searchMoves.push_back(m);
      continue;
    }
    listing = token == "searchmoves";
    if (token == "wtime") ok = read_number(is, limits.time[WHITE]);
    else if (token == "btime") ok = read_number(is, limits.time[BLACK]);
    else if (token == "winc") ok = read_number(is, limits.inc[WHITE]);
    else if (token == "binc") ok = read_number(is, limits.inc[BLACK]);
    else if (token == "movestogo") ok = read_number(is, limits.movesToGo);
    else if (token == "depth") ok = read_count(is, limits.depth);
    else if (token == "nodes") ok = read_count(is, limits.nodes);
    else if (token == "movetime") ok = read_count(is, limits.moveTime);
    else if (token == "mate") ok = read_count(is, limits.mate);
    else if (token == "infinite") limits.infinite = 1;
    else if (token == "ponder") limits.ponder = 1;
  }
  return limits;
}

// Each side writes its flag before it reads the other's, so that one of the
// two raises the stop whatever the order.
void ask_stop() {
  Signals.stopAsked = true;
  if (Signals.firstIterationDone) Signals.stop = true;
}

void first_iteration_done() {
  Signals.firstIterationDone = true;
  if (Signals.stopAsked) Signals.stop = true;
}

void clear() {
  TT.clear();
  for (Thread* th : Threads) {
    th->historyStats.clear();
    th->counterMoveStats.clear();
    th->fromToStats.clear();
    th->pairStats.clear();
    th->resetCountdown = true;
  }
  Threads.main()->previousBestScore = VALUE_INFINITE;
}

bool RootMove::ponder_from_table(Position& pos) {
  if (pv[0] == MOVE_NONE) return false;

  StateInfo st;
  pos.do_move(pv[0], st, pos.gives_check(pv[0]));
  bool found;
  const TranspositionEntry* tte = TT.probe(pos.key(), found);
  if (found) {
    const Move m = tte->move();
    if (MoveList<LEGAL>(pos).contains(m)) pv.push_back(m);
  }
  pos.undo_move(pv[0]);
  return pv.size() > 1;
}

}  // namespace Search

void Thread::wait_for_stop() {
  std::unique_lock<std::mutex> lk(sleepMutex);
  // Also give up waiting when "ponderhit" has turned the search into a normal one.
  wakeCondition.wait(lk, [] { return Signals.stop || (!Limits.ponder && !Limits.infinite); });
}

void MainThread::search() {
  const Color us = rootPosition.side_to_move();
  Time.init(Limits, us, rootPosition.game_ply());

  const int contempt = int(Options["Contempt"]) * PawnValueEg;
  DrawValue[us] = Value(contempt / -100);
  DrawValue[~us] = Value(contempt / 100);

  // Age the table before any thread probes it.
  TT.advance_generation();

  if (rootMoves.empty()) {
    rootMoves.emplace_back(MOVE_NONE);
    sync_cout << "info depth 0 score "
              << UCI::value(rootPosition.checkers() ? -VALUE_MATE : VALUE_DRAW) << sync_endl;
  } else {
    for (Thread* th : Threads)
      if (th != this) th->start_searching(false);
    Thread::search();
  }
  Search::first_iteration_done();  // also when there was nothing to search

  // Nodes as time: what this move used comes off the game's budget.
  if (Limits.nodesPerMs)
    Time.availableNodes += Limits.inc[us] - std::int64_t(Threads.nodes_searched());

  // "bestmove" must not come before "stop" or "ponderhit" in an infinite or
  // pondering search, even when the search has ended by itself.
  if (!Signals.stop && (Limits.ponder || Limits.infinite)) {
    Signals.stopOnPonderHit = true;
    wait_for_stop();
  }

  Signals.stop = true;
  for (Thread* th : Threads)
    if (th != this) th->wait_for_search_finished();

  // Report the thread that searched deeper with a better score.
  Thread* bestThread = this;
  if (!playedEasyMove && int(Options["MultiPV"]) == 1 && !Limits.depth &&
      !Skill(int(Options["Skill Level"])).enabled() && rootMoves[0].pv[0] != MOVE_NONE)
    for (Thread* th : Threads)
      if (th->completedDepth > bestThread->completedDepth &&
          th->rootMoves[0].score > bestThread->rootMoves[0].score)
        bestThread = th;

  previousBestScore = bestThread->rootMoves[0].score;

  if (bestThread != this)
    sync_cout << UCI::pv(bestThread->rootPosition, bestThread->completedDepth, -VALUE_INFINITE,
                         VALUE_INFINITE)
              << sync_endl;

  // The answer may prompt new commands at once: the command loop learns of
  // the end first.
  Threads.search_ended();

  RootMove& best = bestThread->rootMoves[0];
  const bool chess960 = rootPosition.is_chess960();
  const bool hasPonder = best.pv.size() > 1 || best.ponder_from_table(rootPosition);
  sync_cout << "bestmove " << UCI::move(best.pv[0], chess960);
  if (hasPonder) std::cout << " ponder " << UCI::move(best.pv[1], chess960);
  std::cout << sync_endl;
}

void Thread::search() {
  Stack stack[MAX_PLY + 7], *ss = stack + 4;  // four sentinels before the root
  std::memset(static_cast<void*>(ss - 4), 0, 7 * sizeof(Stack));

  Value bestValue = -VALUE_INFINITE, alpha = -VALUE_INFINITE, beta = VALUE_INFINITE;
  int delta = -VALUE_INFINITE;
  Move easyMove = MOVE_NONE;
  MainThread* mainThread = this == Threads.main() ? Threads.main() : nullptr;

  completedDepth = DEPTH_ZERO;

  if (mainThread) {
    easyMove = EasyMove.get(rootPosition.key());
    EasyMove.clear();
    mainThread->playedEasyMove = mainThread->failedLowAtRoot = false;
    mainThread->bestMoveChanges = 0;
  }

  Skill skill{int(Options["Skill Level"])};
  std::size_t multiPV = std::size_t(int(Options["MultiPV"]));
  if (skill.enabled()) multiPV = std::max<std::size_t>(multiPV, 4);
  multiPV = std::min(multiPV, rootMoves.size());

  while (true) {
    const int depth = rootDepth.load(std::memory_order_relaxed) + 1;
    rootDepth.store(depth, std::memory_order_relaxed);
    if (depth >= MAX_PLY || Signals.stop ||
        (Limits.depth && Threads.main()->rootDepth.load(std::memory_order_relaxed) > Limits.depth))
      break;

    if (!mainThread) {
      const HalfDensityRow& row = HalfDensity[(index - 1) % 20];
      if (row.flags[(depth + rootPosition.game_ply()) % row.size]) continue;
    }

    if (mainThread) {
      mainThread->bestMoveChanges *= 0.505;
      mainThread->failedLowAtRoot = false;
    }

    for (RootMove& rm : rootMoves) rm.previousScore = rm.score;

    for (pvIndex = 0; pvIndex < multiPV && !Signals.stop; ++pvIndex) {
      // Aspiration window around the line's previous score.
      if (depth >= 5) {
        delta = 18;
        alpha = std::max(rootMoves[pvIndex].previousScore - delta, -VALUE_INFINITE);
        beta = std::min(rootMoves[pvIndex].previousScore + delta, VALUE_INFINITE);
      }

      // Widen the window until the score falls inside it.
      while (true) {
        bestValue = search_root(rootPosition, ss, alpha, beta, Depth(depth));
        std::stable_sort(rootMoves.begin() + pvIndex, rootMoves.end());
        if (Signals.stop) break;

        if (mainThread && multiPV == 1 && (bestValue <= alpha || bestValue >= beta) &&
            Time.elapsed() > 3000)
          sync_cout << UCI::pv(rootPosition, Depth(depth), alpha, beta) << sync_endl;

        if (bestValue <= alpha) {
          beta = (alpha + beta) / 2;
          alpha = std::max(bestValue - delta, -VALUE_INFINITE);
          if (mainThread) {
            mainThread->failedLowAtRoot = true;
            Signals.stopOnPonderHit = false;
          }
        } else if (bestValue >= beta) {
          alpha = (alpha + beta) / 2;
          beta = std::min(bestValue + delta, VALUE_INFINITE);
        } else
          break;

        delta += delta / 4 + 5;
      }

      std::stable_sort(rootMoves.begin(), rootMoves.begin() + pvIndex + 1);

      if (mainThread && (Signals.stop || pvIndex + 1 == multiPV || Time.elapsed() > 3000))
        sync_cout << UCI::pv(rootPosition, Depth(depth), alpha, beta) << sync_endl;
    }

    if (!Signals.stop) completedDepth = Depth(depth);

    if (!mainThread) continue;
    Search::first_iteration_done();

    if (skill.enabled() && skill.is_pick_depth(depth)) skill.pick_best(multiPV);

    // A mate within the asked number of moves ends the search.
    if (Limits.mate && bestValue >= VALUE_MATE_IN_MAX_PLY &&
        VALUE_MATE - bestValue <= 2 * std::int64_t(Limits.mate))
      Signals.stop = true;
    // So does the depth at which such a mate shows: twice the 2N - 1 plies of
    // its longest line, plus 10 for the lines that reductions cut short.
    if (Limits.mate && depth >= 4 * std::int64_t(Limits.mate) + 8) Signals.stop = true;

    if (Limits.use_time_management()) {
      if (!Signals.stop && !Signals.stopOnPonderHit) {
        // Think longer when the score drops or the best move keeps changing.
        const int improvingFactor =
            std::max(229, std::min(715, 357 + 119 * mainThread->failedLowAtRoot -
                                            6 * (bestValue - mainThread->previousBestScore)));
        const double unstablePvFactor = 1 + mainThread->bestMoveChanges;
        const std::int64_t elapsed = Time.elapsed();
        const bool doEasyMove = rootMoves[0].pv[0] == easyMove &&
                                mainThread->bestMoveChanges < 0.03 &&
                                elapsed > Time.optimum() * 5 / 42;

        if (rootMoves.size() == 1 ||
            double(elapsed) > improvingFactor * (unstablePvFactor * double(Time.optimum())) / 628 ||
            (mainThread->playedEasyMove = doEasyMove)) {
          if (Limits.ponder)
            Signals.stopOnPonderHit = true;
          else
            Signals.stop = true;
        }
      }

      if (rootMoves[0].pv.size() >= 3)
        EasyMove.update(rootPosition, rootMoves[0].pv);
      else
        EasyMove.clear();
    }
  }

  if (!mainThread) return;

  // The easy move carries over only when its line stayed stable.
  if (EasyMove.stableCount < 6 || mainThread->playedEasyMove) EasyMove.clear();

  if (skill.enabled())
    std::swap(rootMoves[0], *std::find(rootMoves.begin(), rootMoves.end(),
                                       skill.chosen_move(multiPV)));
}
