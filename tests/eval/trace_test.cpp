// The evaluation trace of the "eval" command: exact layout and numbers, the same
// value as the search's evaluation, and nothing recorded for specialised endgames.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "eval/evaluate.h"
#include "eval_env.h"
#include "positions.h"
#include "shared_data.h"

using EvalTest::Pos;

namespace {

const char* const Header =
    "      Eval term |    White    |    Black    |    Total    \n"
    "                |   MG    EG  |   MG    EG  |   MG    EG  \n"
    "----------------+-------------+-------------+-------------\n";
const char* const Rule = "----------------+-------------+-------------+-------------\n";
const char* const Labels[] = { "       Material | ", "      Imbalance | ", "          Pawns | ",
                               "        Knights | ", "         Bishop | ", "          Rooks | ",
                               "         Queens | ", "       Mobility | ", "    King safety | ",
                               "        Threats | ", "   Passed pawns | ", "          Space | " };

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

std::string trace(const std::string& fen) {
  Pos p(fen);
  return Eval::trace(p.pos);
}

TEST(Trace, StartPositionLayout) {
  const std::string text = trace("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  ASSERT_EQ(text.substr(0, std::string(Header).size()), Header);

  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 3u + 12 + 2 + 2);
  for (int i = 0; i < 12; ++i) {
    const std::string& line = lines[3 + i];
    ASSERT_EQ(line.substr(0, 18), Labels[i]);
    ASSERT_EQ(line.size(), 18u + 28 + 13) << line;
    EXPECT_EQ(line.substr(18 + 28), " 0.00  0.00 \n") << line;  // symmetric: totals cancel
    if (i < 3) EXPECT_EQ(line.substr(18, 28), "  ---   --- |   ---   --- | ");
    else EXPECT_EQ(line.substr(18, 14), line.substr(32, 14)) << line;  // White equals Black
  }
  // Each knight stands behind a pawn: 2 x (16, 0) = 0.13 pawns.
  EXPECT_EQ(lines[6], "        Knights |  0.13  0.00 |  0.13  0.00 |  0.00  0.00 \n");
  EXPECT_EQ(lines[15], Rule);
  EXPECT_EQ(lines[16], "          Total |   ---   --- |   ---   --- |  0.00  0.00 \n");
  EXPECT_EQ(lines[17], "\n");
  EXPECT_EQ(lines[18], "Total Evaluation: 0.08 (white side)\n");

  const std::string black = trace("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(lines_of(black).back(), "Total Evaluation: -0.08 (white side)\n");
}

TEST(Trace, SpecialisedEndgameRecordsNothingAndHasNoTempo) {
  // A trace of a full position first, so that stale values would show.
  trace("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  for (const char* fen : { "k7/8/2K5/8/8/8/8/7R w - - 0 1", "k7/8/2K5/8/8/8/8/7R b - - 0 1" }) {
    const std::vector<std::string> lines = lines_of(trace(fen));
    ASSERT_EQ(lines.size(), 19u);
    for (int i = 3; i < 15; ++i) {
      const std::string cols = i < 6 ? "  ---   --- |   ---   --- |  0.00  0.00 \n"
                                     : " 0.00  0.00 |  0.00  0.00 |  0.00  0.00 \n";
      EXPECT_EQ(lines[i].substr(18), cols) << fen;
    }
    // 11485 internal units for White, whoever is to move.
    EXPECT_EQ(lines[18], "Total Evaluation: 46.31 (white side)\n") << fen;
  }
}

TEST(Trace, PinnedKnightHasNoMobility) {
  const std::vector<std::string> lines = lines_of(trace("4r2k/p7/8/8/8/8/P3N3/4K3 w - - 0 1"));
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[10].substr(0, 32), "       Mobility | -0.30 -0.31 | ");  // MobilityBonus of 0 squares
}

TEST(Trace, SpaceRowIsEmptyWithLittleMaterial) {
  // Queens, rooks and minors gone: non-pawn material far below the space threshold.
  const std::vector<std::string> lines = lines_of(trace("4k3/pppppppp/8/8/8/8/PPPPPPPP/R3K3 w - - 0 1"));
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[14], "          Space |  0.00  0.00 |  0.00  0.00 |  0.00  0.00 \n");
}

class TracePositions : public ::testing::TestWithParam<EvalTest::Source> {};

TEST_P(TracePositions, RecordingEvaluationGivesTheSameValue) {
  if (GetParam() == EvalTest::Source::Shared) SKIP_WITHOUT_SHARED("epd");
  std::vector<EvalTest::FenEntry> all = EvalTest::suite_positions(GetParam());
  ASSERT_FALSE(all.empty());
  if (all.size() > 2000) all.resize(2000);
  for (const EvalTest::FenEntry& e : all) {
    Pos p(e.fen, 0, e.chess960);
    ASSERT_EQ(Eval::evaluate<true>(p.pos), Eval::evaluate<false>(p.pos)) << e.fen;
  }
}

INSTANTIATE_TEST_SUITE_P(Repo, TracePositions, ::testing::Values(EvalTest::Source::Repo));
INSTANTIATE_TEST_SUITE_P(Shared, TracePositions, ::testing::Values(EvalTest::Source::Shared));

}  // namespace

namespace {

TEST(Trace, TrappedRookCountsTwiceWithoutCastlingRights) {
  // The rook on h1 has no move beside its king on g1 and no open file on its side:
  // TrappedRook (92, 0) once while a castling right is left, twice without.
  const std::vector<std::string> with = lines_of(trace("4k3/p7/8/8/8/8/5PPP/6KR w K - 0 1"));
  const std::vector<std::string> without = lines_of(trace("4k3/p7/8/8/8/8/5PPP/6KR w - - 0 1"));
  ASSERT_EQ(with.size(), 19u);
  ASSERT_EQ(without.size(), 19u);
  EXPECT_EQ(with[8], "          Rooks | -0.37  0.00 |  0.00  0.00 | -0.37  0.00 \n");
  EXPECT_EQ(without[8], "          Rooks | -0.74  0.00 |  0.00  0.00 | -0.74  0.00 \n");
}

}  // namespace

namespace {

TEST(Trace, CornerBishopBlockedByItsPawnInChess960) {
  // Bishop a1 with its pawn on b2: TrappedBishopA1H1 (50, 50) once, twice with
  // another pawn on c3, four times when b3 is occupied; BishopPawns (8, 12) per own
  // pawn on dark squares comes on top. Only in Chess960.
  struct Case { const char* fen; const char* row; };
  const Case cases[] = {
    { "7k/7p/8/8/8/8/1P6/B3K3 w - - 0 1", "-0.23 -0.25 |  0.00  0.00 | -0.23 -0.25 \n" },
    { "7k/7p/8/8/8/2P5/1P6/B3K3 w - - 0 1", "-0.47 -0.50 |  0.00  0.00 | -0.47 -0.50 \n" },
    { "7k/7p/8/8/8/1N6/1P6/B3K3 w - - 0 1", "-0.84 -0.85 |  0.00  0.00 | -0.84 -0.85 \n" },
  };
  for (const Case& c : cases) {
    Pos p(c.fen, 0, true);
    EXPECT_EQ(lines_of(Eval::trace(p.pos))[7], std::string("         Bishop | ") + c.row) << c.fen;
  }
  EXPECT_EQ(lines_of(trace(cases[0].fen))[7],
            "         Bishop | -0.03 -0.05 |  0.00  0.00 | -0.03 -0.05 \n");
}

}  // namespace
