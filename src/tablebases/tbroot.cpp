// Root filtering with DTZ (preferred: it keeps the engine on the shortest way
// to the next zeroing move while the 50-move rule can still bite) or, when a
// DTZ table is missing, with WDL (keeps the result, leaves progress to the
// search, which then probes WDL inside the tree only when the root is won).
#include "tablebases/tbroot.h"

#include <algorithm>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "tablebases/tbprobe.h"

namespace Tablebases {

namespace {

constexpr Value TBWin = Value(VALUE_MATE - MAX_PLY - 1);  // 31871
constexpr Value WDL_to_value[] = {-TBWin, Value(-2), VALUE_DRAW, Value(2), TBWin};

// True when some position since the last zeroing move occurred before, looking
// from the root's state back through the game.
bool has_repeated(const StateInfo* st) {
  for (; st && std::min(st->rule50, st->pliesFromNull) >= 4; st = st->previous)
    if (repeats_earlier(st)) return true;
  return false;
}

// Keeps the root moves for which keep holds, in their order.
template <typename Keep> void keep_moves(Search::RootMoves& rootMoves, Keep keep) {
  rootMoves.erase(std::remove_if(rootMoves.begin(), rootMoves.end(),
                                 [&](const Search::RootMove& rm) { return !keep(rm); }),
                  rootMoves.end());
}

}  // namespace

// Filters and rescores the root moves with the DTZ tables.
bool root_probe(Position& pos, Search::RootMoves& rootMoves, Value& score) {
  ProbeState result;
  const int dtz = probe_dtz(pos, &result);
  if (result == ProbeFailed) return false;

  StateInfo st;
  for (Search::RootMove& rm : rootMoves) {
    Move move = rm.pv[0];
    pos.do_move(move, st, pos.gives_check(move));
    int v;
    if (pos.checkers() && dtz > 0 && MoveList<LEGAL>(pos).size() == 0)
      v = 1;  // mate
    else if (st.rule50 != 0) {
      v = -probe_dtz(pos, &result);
      v += (v > 0) - (v < 0);
    } else
      v = zeroing_distance(-probe_wdl(pos, &result));
    pos.undo_move(move);
    if (result == ProbeFailed) return false;
    rm.score = Value(v);
  }

  const int cnt50 = pos.rule50_count();
  WDLScore wdl = dtz > 0 ? (dtz + cnt50 <= 100 ? WDLWin : WDLCursedWin)
               : dtz < 0 ? (-dtz + cnt50 <= 100 ? WDLLoss : WDLCursedLoss)
                         : WDLDraw;
  score = WDL_to_value[wdl + 2];
  if (wdl == WDLCursedWin && dtz <= 100)
    score = Value(((200 - dtz - cnt50) * int(PawnValueEg)) / 200);
  else if (wdl == WDLCursedLoss && dtz >= -100)
    score = Value(-(((200 + dtz - cnt50) * int(PawnValueEg)) / 200));

  if (dtz > 0) {
    int best = 0xFFFF;
    for (const Search::RootMove& rm : rootMoves)
      if (rm.score > 0 && rm.score < best) best = rm.score;
    // While the 50-move rule is far, any winning move that stays within it
    // will do, unless a repetition shows the engine going round in circles.
    int max = best;
    if (best + cnt50 <= 99 && !has_repeated(pos.state())) max = 99 - cnt50;
    keep_moves(rootMoves, [max](const Search::RootMove& rm) { return rm.score > 0 && rm.score <= max; });
  } else if (dtz < 0) {
    int best = 0;
    for (const Search::RootMove& rm : rootMoves) best = std::min(best, int(rm.score));
    // A loss far from the 50-move rule keeps every move: the search may find
    // a swindle; close to it, only the moves that resist longest stay.
    if (-2 * best + cnt50 >= 100)
      keep_moves(rootMoves, [best](const Search::RootMove& rm) { return rm.score == best; });
  } else
    keep_moves(rootMoves, [](const Search::RootMove& rm) { return rm.score == 0; });
  return true;
}

// Filters and rescores the root moves with the WDL tables.
bool root_probe_wdl(Position& pos, Search::RootMoves& rootMoves, Value& score) {
  ProbeState result;
  const WDLScore wdl = probe_wdl(pos, &result);
  if (result == ProbeFailed) return false;
  score = WDL_to_value[wdl + 2];

  StateInfo st;
  int best = WDLLoss;
  for (Search::RootMove& rm : rootMoves) {
    Move move = rm.pv[0];
    pos.do_move(move, st, pos.gives_check(move));
    int v = -probe_wdl(pos, &result);
    pos.undo_move(move);
    if (result == ProbeFailed) return false;
    rm.score = Value(v);
    best = std::max(best, v);
  }
  keep_moves(rootMoves, [best](const Search::RootMove& rm) { return rm.score == best; });
  return true;
}

// Root setup of a search: probing limits, and the root filter when the root is covered.
void rank_root_moves(Position& pos, Search::RootMoves& rootMoves, bool rule50, int probeDepth,
                     int probeLimit) {
  RootInTB = false;
  UseRule50 = rule50;
  ProbeDepth = probeDepth;
  Cardinality = probeLimit;
  if (Cardinality > MaxCardinality) {
    Cardinality = MaxCardinality;
    ProbeDepth = 0;
  }
  if (rootMoves.empty() || popcount(pos.pieces()) > Cardinality || pos.can_castle(ANY_CASTLING)) return;

  Value score = VALUE_ZERO;
  if (root_probe(pos, rootMoves, score)) {
    RootInTB = true;
    Cardinality = 0;  // the filtered moves already keep the result: no probes inside
  } else if (root_probe_wdl(pos, rootMoves, score)) {
    RootInTB = true;
    if (score <= VALUE_DRAW) Cardinality = 0;
  }
  if (!RootInTB) return;
  Score = score;
  if (!UseRule50) Score = score > VALUE_DRAW ? TBWin : score < VALUE_DRAW ? -TBWin : VALUE_DRAW;
}

}  // namespace Tablebases
