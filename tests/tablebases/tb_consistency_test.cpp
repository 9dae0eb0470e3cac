// Minimax consistency of the tables over samples of positions, both sides to
// move, for tables with and without pawns, with unique pieces, with only pairs
// of like pieces, with symmetric material and with cursed results:
// - the win/draw/loss class (50-move rule aside) of a position is the best over
//   its moves of the negated class after the move, and no capture or pawn move
//   reaches more than the position's five-valued result;
// - the distance to zeroing agrees with the result and follows from the
//   distances after the moves (the winner takes the shortest way to a zeroing
//   move or mate, the loser the longest), within the one ply the format allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "board/movegen.h"
#include "tablebases/tbprobe.h"
#include "tb_util.h"

using namespace Tablebases;

namespace {

int sign_of(int v) { return (v > 0) - (v < 0); }

struct Tally {
  int positions = 0, exact = 0, skipped = 0;
};

// Checks one position against its children; returns false when some child
// cannot be probed (a table it leads into is absent).
bool check_position(Position& pos, bool withDTZ, Tally& tally) {
  ProbeState s;
  const int w = probe_wdl(pos, &s);
  EXPECT_NE(s, ProbeFailed) << pos.fen();
  const int dtz = withDTZ ? probe_dtz(pos, &s) : 0;
  if (withDTZ) {
    EXPECT_NE(s, ProbeFailed) << pos.fen();
  }

  StateInfo st;
  MoveList<LEGAL> moves(pos);
  if (moves.size() == 0) {
    EXPECT_EQ(w, pos.checkers() ? WDLLoss : WDLDraw) << pos.fen();
    return true;
  }
  int bestClass = -1, bestZeroing = -3;
  int winBest = 1 << 20, lossBest = 0;  // distances the winner and the loser can reach
  for (const ExtMove& em : moves) {
    Move m = em.move;
    const bool zeroing = pos.capture(m) || type_of(pos.moved_piece(m)) == PAWN;
    pos.do_move(m, st, pos.gives_check(m));
    const bool mated = pos.checkers() && MoveList<LEGAL>(pos).size() == 0;
    int cw = probe_wdl(pos, &s);
    bool ok = s != ProbeFailed;
    int cd = 0;
    if (ok && withDTZ && !zeroing && !mated) {
      cd = probe_dtz(pos, &s);
      ok = s != ProbeFailed;
    }
    pos.undo_move(m);
    if (!ok) {
      ++tally.skipped;
      return false;
    }
    bestClass = std::max(bestClass, -sign_of(cw));
    if (zeroing) bestZeroing = std::max(bestZeroing, -cw);
    // Distance this move gives the side to move, when it keeps the position's class.
    int reach = mated ? 1 : zeroing ? std::abs(zeroing_distance(-cw)) : std::abs(cd) + 1;
    if (w > 0 && -cw > 0 && (zeroing || mated || -cd > 0)) winBest = std::min(winBest, reach);
    if (w < 0) lossBest = std::max(lossBest, reach);
  }
  EXPECT_EQ(sign_of(w), bestClass) << pos.fen();
  EXPECT_GE(w, bestZeroing) << pos.fen();
  if (withDTZ) {
    EXPECT_EQ(sign_of(dtz), sign_of(w)) << pos.fen();
    // Wins within the 50-move rule take at most 100 plies to the zeroing move.
    EXPECT_EQ(std::abs(dtz) > 100, w == WDLCursedWin || w == WDLCursedLoss) << pos.fen();
    if (w != WDLDraw) {
      int best = w > 0 ? winBest : lossBest;
      // Distances are exact or one ply off; within a few plies of a mate the
      // format counts the mate itself differently, which may cost one more ply.
      const int slack = std::abs(dtz) <= 3 ? 2 : 1;
      EXPECT_LE(std::abs(std::abs(dtz) - best), slack) << pos.fen() << " dtz " << dtz << " best " << best;
      tally.exact += std::abs(dtz) == best;
    }
  }
  ++tally.positions;
  return true;
}

struct Case {
  const char* name;
  std::vector<Piece> pieces;
  bool withDTZ;
  int samples;
  bool noPromotions = false;  // promotions would lead into tables not at hand
};

// True when some pawn of pos stands one step from promotion.
bool promotion_near(const Position& pos) {
  constexpr Bitboard Rank7 = 0x00FF000000000000ULL, Rank2 = 0x000000000000FF00ULL;
  return (pos.pieces(WHITE, PAWN) & Rank7) || (pos.pieces(BLACK, PAWN) & Rank2);
}

class TablebaseConsistency : public ::testing::TestWithParam<Case> {};

TEST_P(TablebaseConsistency, MovesAgreeWithTable) {
  REQUIRE_SYZYGY();
  init(tbtest::syzygy_dir());
  const Case& c = GetParam();
  Tally tally;
  int samples = tbtest::sanitized() ? c.samples / 20 : c.samples;
  tbtest::for_sample_positions(c.pieces, samples, [&](Position& pos) {
    if (::testing::Test::HasFailure()) return;
    if (c.noPromotions && promotion_near(pos)) return;
    check_position(pos, c.withDTZ, tally);
  });
  EXPECT_GT(tally.positions, samples / 3) << "too many positions lead into absent tables";
  init("");
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TablebaseConsistency,
    ::testing::Values(
      Case{"KQvK", {W_KING, W_QUEEN, B_KING}, true, 4000},
      Case{"KRvK", {W_KING, W_ROOK, B_KING}, true, 4000},
      Case{"KBNvK", {W_KING, W_BISHOP, W_KNIGHT, B_KING}, true, 3000},
      Case{"KBBvK", {W_KING, W_BISHOP, W_BISHOP, B_KING}, true, 3000},
      Case{"KRvKR", {W_KING, W_ROOK, B_KING, B_ROOK}, true, 3000},
      Case{"KQvKR", {W_KING, B_QUEEN, B_KING, W_ROOK}, true, 3000},
      Case{"KPvKP", {W_KING, W_PAWN, B_KING, B_PAWN}, true, 3000},
      Case{"KPPvK", {W_KING, W_PAWN, W_PAWN, B_KING}, true, 3000},
      Case{"KBvKP", {W_KING, W_BISHOP, B_KING, B_PAWN}, true, 3000},
      Case{"KRPvK", {B_KING, B_ROOK, B_PAWN, W_KING}, true, 3000},
      Case{"KRRvKR", {W_KING, W_ROOK, W_ROOK, B_KING, B_ROOK}, true, 1500},
      Case{"KNNNvK", {W_KING, W_KNIGHT, W_KNIGHT, W_KNIGHT, B_KING}, true, 1500},
      Case{"KBBvKN", {W_KING, W_BISHOP, W_BISHOP, B_KING, B_KNIGHT}, true, 1500},
      Case{"KNNvKR", {B_KING, B_KNIGHT, B_KNIGHT, W_KING, W_ROOK}, true, 1500},
      Case{"KQBvKQ", {W_KING, W_QUEEN, W_BISHOP, B_KING, B_QUEEN}, true, 1500},
      Case{"KPPvKP", {W_KING, W_PAWN, W_PAWN, B_KING, B_PAWN}, true, 1500, true},
      Case{"KRPvKR", {W_KING, W_ROOK, W_PAWN, B_KING, B_ROOK}, false, 1500, true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
