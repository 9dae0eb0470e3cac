// Root filtering at the start of a search: which moves stay for won, drawn and
// lost roots, the reported score (cursed results with and without the 50-move
// rule), the probing limits, the fallback to WDL tables when DTZ is missing,
// and the repetition rule that narrows a won root to its fastest moves.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "board/movegen.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbroot.h"
#include "tb_util.h"

using namespace Tablebases;
namespace fs = std::filesystem;

namespace {

// A root position with its game history and its legal moves as root moves.
struct Root {
  explicit Root(const std::string& fen, const std::vector<std::string>& moves = {}) : states(1) {
    pos.set(fen, false, &states.back(), nullptr);
    for (const std::string& text : moves) {
      Move m = find(text);
      states.emplace_back();
      pos.do_move(m, states.back(), pos.gives_check(m));
    }
    for (const ExtMove& m : MoveList<LEGAL>(pos)) rootMoves.emplace_back(m.move);
  }
  // The legal move written as origin and destination ("e2e4").
  Move find(const std::string& text) const {
    for (const ExtMove& m : MoveList<LEGAL>(pos)) {
      Square f = from_sq(m.move), t = to_sq(m.move);
      std::string s = {char('a' + file_of(f)), char('1' + rank_of(f)), char('a' + file_of(t)), char('1' + rank_of(t))};
      if (s == text) return m.move;
    }
    ADD_FAILURE() << "no move " << text;
    return MOVE_NONE;
  }
  void rank(bool rule50 = true, int probeDepth = 1, int probeLimit = 6) {
    rank_root_moves(pos, rootMoves, rule50, probeDepth, probeLimit);
  }
  // WDL for the side to move after m.
  int wdl_after(Move m) {
    StateInfo st;
    pos.do_move(m, st, pos.gives_check(m));
    ProbeState s;
    int v = probe_wdl(pos, &s);
    pos.undo_move(m);
    EXPECT_NE(s, ProbeFailed);
    return v;
  }
  std::deque<StateInfo> states;
  Position pos;
  Search::RootMoves rootMoves;
};

class TablebaseRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SYZYGY();
    ::testing::internal::CaptureStdout();
    init(tbtest::syzygy_dir());
    ::testing::internal::GetCapturedStdout();
  }
  void TearDown() override { init(""); }
};

TEST_F(TablebaseRoot, WonRootKeepsOnlyWinningMoves) {
  Root root("8/8/8/3k4/8/8/7Q/K7 w - - 0 1");
  const std::size_t legal = root.rootMoves.size();
  root.rank();
  EXPECT_TRUE(RootInTB);
  EXPECT_EQ(Tablebases::Score, 31871);
  EXPECT_EQ(Cardinality, 0);
  ASSERT_FALSE(root.rootMoves.empty());
  EXPECT_LT(root.rootMoves.size(), legal);  // moves that lose the queen went
  for (const Search::RootMove& rm : root.rootMoves) {
    EXPECT_GT(rm.score, 0);
    EXPECT_LE(rm.score, 99);
    EXPECT_EQ(root.wdl_after(rm.pv[0]), WDLLoss);
  }
}

TEST_F(TablebaseRoot, DrawnRootDropsLosingMoves) {
  Root root("8/8/4k3/8/8/2r5/8/K2R4 w - - 0 1");  // the rook may not be left to hang
  root.rank();
  ASSERT_TRUE(RootInTB);
  EXPECT_EQ(Tablebases::Score, VALUE_DRAW);
  ASSERT_FALSE(root.rootMoves.empty());
  for (const Search::RootMove& rm : root.rootMoves) {
    EXPECT_EQ(rm.score, 0);
    EXPECT_EQ(root.wdl_after(rm.pv[0]), WDLDraw);
  }
  Move hang = root.find("d1d3");
  EXPECT_EQ(std::count(root.rootMoves.begin(), root.rootMoves.end(), hang), 0);
}

TEST_F(TablebaseRoot, LostRootKeepsAllMovesUntilTheCounterIsHigh) {
  const char* lost = "8/8/8/3k4/8/8/7Q/K7 b - - 0 1";
  Root early(lost);
  const std::size_t legal = early.rootMoves.size();
  early.rank();
  EXPECT_TRUE(RootInTB);
  EXPECT_EQ(Tablebases::Score, -31871);
  EXPECT_EQ(early.rootMoves.size(), legal);

  Root late("8/8/8/3k4/8/8/7Q/K7 b - - 90 60");
  late.rank();
  ASSERT_FALSE(late.rootMoves.empty());
  int best = late.rootMoves[0].score;
  for (const Search::RootMove& rm : late.rootMoves) EXPECT_EQ(rm.score, best);
  EXPECT_LT(late.rootMoves.size(), legal);
}

TEST_F(TablebaseRoot, ProbingLimits) {
  Root root("8/8/8/3k4/8/8/7Q/K7 w - - 0 1");
  root.rank(true, 7, 6);  // above the largest table: lowered, depth ignored
  EXPECT_EQ(ProbeDepth, 0);

  Root small("8/8/8/3k4/8/8/7Q/K7 w - - 0 1");
  small.rank(true, 4, 2);  // the root has three pieces: no filtering
  EXPECT_FALSE(RootInTB);
  EXPECT_EQ(Cardinality, 2);
  EXPECT_EQ(ProbeDepth, 4);

  Root castling("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
  const std::size_t legal = castling.rootMoves.size();
  castling.rank();
  EXPECT_FALSE(RootInTB);
  EXPECT_EQ(castling.rootMoves.size(), legal);
}

TEST_F(TablebaseRoot, CursedWinScore) {
  // Find a cursed win in the sample of a table that has them.
  std::string fen;
  tbtest::for_sample_positions({W_KING, W_BISHOP, W_BISHOP, B_KING, B_KNIGHT}, 4000, [&](Position& pos) {
    ProbeState s;
    if (fen.empty() && probe_wdl(pos, &s) == WDLCursedWin && s == ProbeSuccess) fen = pos.fen();
  });
  ASSERT_FALSE(fen.empty());

  Root with(fen);
  with.rank(true);
  ASSERT_TRUE(RootInTB);
  ProbeState s;
  int dtz = probe_dtz(with.pos, &s);
  ASSERT_GT(dtz, 100);
  EXPECT_EQ(Tablebases::Score, dtz <= 100 ? ((200 - dtz) * 248) / 200 : 2) << fen;
  for (const Search::RootMove& rm : with.rootMoves) EXPECT_GT(rm.score, 0);

  Root without(fen);
  without.rank(false);
  EXPECT_TRUE(RootInTB);
  EXPECT_EQ(Tablebases::Score, 31871);
}

TEST_F(TablebaseRoot, HighCounterCursesWinsAndBlessesLosses) {
  for (const char* fen : {"8/8/8/3k4/8/8/7Q/K7 w - - 95 60", "8/8/8/3k4/8/8/7Q/K7 b - - 95 60"}) {
    Root root(fen);
    ProbeState s;
    int dtz = probe_dtz(root.pos, &s);
    ASSERT_NE(s, ProbeFailed);
    ASSERT_GT(std::abs(dtz) + 95, 100) << fen;  // the counter turns the result
    root.rank(true);
    ASSERT_TRUE(RootInTB);
    int expected = dtz > 0 ? ((200 - dtz - 95) * 248) / 200 : -(((200 + dtz - 95) * 248) / 200);
    EXPECT_EQ(Tablebases::Score, expected) << fen;
    Root plain(fen);
    plain.rank(false);
    EXPECT_EQ(Tablebases::Score, dtz > 0 ? 31871 : -31871) << fen;
  }
}

TEST_F(TablebaseRoot, MissingDtzFallsBackToWdl) {
  std::string dir = tbtest::make_temp_dir();
  fs::copy_file(tbtest::syzygy_dir() + "/KQvK.rtbw", dir + "/KQvK.rtbw");
  ::testing::internal::CaptureStdout();
  init(dir);
  ::testing::internal::GetCapturedStdout();

  Root won("8/8/8/3k4/8/8/7Q/K7 w - - 0 1");
  won.rank();
  EXPECT_TRUE(RootInTB);
  EXPECT_EQ(Tablebases::Score, 31871);
  EXPECT_EQ(Cardinality, 3);  // won root: the search keeps probing
  for (const Search::RootMove& rm : won.rootMoves) EXPECT_EQ(rm.score, WDLWin);

  Root lost("8/8/8/3k4/8/8/7Q/K7 b - - 0 1");
  lost.rank();
  EXPECT_TRUE(RootInTB);
  EXPECT_EQ(Tablebases::Score, -31871);
  EXPECT_EQ(Cardinality, 0);
  fs::remove_all(dir);
}

TEST_F(TablebaseRoot, RepetitionNarrowsAWonRootToItsFastestMoves) {
  const char* fen = "8/8/8/3k4/8/8/7Q/K7 w - - 0 1";
  Root fresh(fen);
  fresh.rank();
  Root repeated(fen, {"a1b1", "d5c4", "b1a1", "c4d5"});
  repeated.rank();
  ASSERT_FALSE(repeated.rootMoves.empty());
  int best = repeated.rootMoves[0].score;
  for (const Search::RootMove& rm : repeated.rootMoves) EXPECT_EQ(rm.score, best);
  for (const Search::RootMove& rm : fresh.rootMoves) EXPECT_GE(rm.score, best);
  EXPECT_GT(fresh.rootMoves.size(), repeated.rootMoves.size());
}

}  // namespace
