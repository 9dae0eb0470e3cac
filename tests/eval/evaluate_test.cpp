// The static evaluation: known values, colour symmetry over thousands of real
// positions and their children, and the same results from cold and warm caches on
// different threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "eval/evaluate.h"
#include "eval_env.h"
#include "positions.h"
#include "shared_data.h"

using EvalTest::Pos;

namespace {

bool sanitized() { return std::getenv("VELTRANE_SANITIZE") != nullptr; }

Value eval(const std::string& fen, int threadIndex = 0, bool chess960 = false) {
  Pos p(fen, threadIndex, chess960);
  return Eval::evaluate(p.pos);
}

// Evaluation of the colour-mirrored twin of the position.
Value eval_flipped(const std::string& fen, bool chess960) {
  Pos p(fen, 0, chess960);
  p.pos.flip();
  return Eval::evaluate(p.pos);
}

// The positions of one source, each followed by its children one move deep.
std::vector<EvalTest::FenEntry> positions_and_children(EvalTest::Source source, std::size_t maxRoots) {
  std::vector<EvalTest::FenEntry> roots = EvalTest::suite_positions(source);
  if (roots.size() > maxRoots) roots.resize(maxRoots);
  std::vector<EvalTest::FenEntry> all;
  for (const EvalTest::FenEntry& r : roots) {
    all.push_back(r);
    Pos p(r.fen, 0, r.chess960);
    StateInfo st;
    for (const ExtMove& m : MoveList<LEGAL>(p.pos)) {
      p.pos.do_move(m, st, p.pos.gives_check(m));
      all.push_back({ p.pos.fen(), r.chess960 });
      p.pos.undo_move(m);
    }
  }
  return all;
}

TEST(Evaluate, StartPositionIsTheTempoForEitherSide) {
  EXPECT_EQ(eval("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 20);
  EXPECT_EQ(eval("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 20);
}

TEST(Evaluate, SpecialisedEvaluationReplacesEverythingWithoutTempo) {
  // King and rook against king: material plus edge and proximity terms only.
  // Rook 1285 + PushToEdges[a8] 100 + KnownWin 10000 + PushClose[distance 2] 100.
  EXPECT_EQ(eval("k7/8/2K5/8/8/8/8/7R w - - 0 1"), 11485);
  EXPECT_EQ(eval("k7/8/2K5/8/8/8/8/7R b - - 0 1"), -11485);
}

// The tests over many positions run on those kept in the repository and on the
// shared suites.
class EvaluatePositions : public ::testing::TestWithParam<EvalTest::Source> {
 protected:
  void SetUp() override {
    if (GetParam() == EvalTest::Source::Shared) SKIP_WITHOUT_SHARED("epd");
  }
};

TEST_P(EvaluatePositions, ColourFlipGivesTheSameValue) {
  const std::vector<EvalTest::FenEntry> all = positions_and_children(GetParam(), sanitized() ? 300 : 100000);
  ASSERT_GT(all.size(), 5000u);

  int failures = 0;
  for (const EvalTest::FenEntry& e : all) {
    const Value v = eval(e.fen, 0, e.chess960), f = eval_flipped(e.fen, e.chess960);
    if (v != f && ++failures <= 10) ADD_FAILURE() << e.fen << ": " << v << " flipped " << f;
  }
  EXPECT_EQ(failures, 0);
}

TEST(Evaluate, ColourFlipGivesTheSameValueInRealGames) {
  SKIP_WITHOUT_SHARED("pgn");
  const std::vector<EvalTest::FenEntry> games = EvalTest::game_positions(sanitized() ? 3000 : 400000);
  ASSERT_GT(games.size(), sanitized() ? 2000u : 100000u);
  RecordProperty("positions", int(games.size()));

  int failures = 0;
  for (const EvalTest::FenEntry& e : games) {
    const Value v = eval(e.fen), f = eval_flipped(e.fen, false);
    if (v != f && ++failures <= 10) ADD_FAILURE() << e.fen << ": " << v << " flipped " << f;
  }
  EXPECT_EQ(failures, 0);
}

TEST_P(EvaluatePositions, ColdAndWarmCachesOnEveryThreadAgree) {
  std::vector<EvalTest::FenEntry> all = EvalTest::suite_positions(GetParam());
  ASSERT_FALSE(all.empty());
  if (all.size() > 3000) all.resize(3000);

  // Thread 1 walks forwards and thread 2 backwards, so their tables are filled and
  // overwritten in different orders; a second pass on thread 1 runs warm.
  std::vector<Value> first(all.size()), second(all.size()), other(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) first[i] = eval(all[i].fen, 1, all[i].chess960);
  for (std::size_t i = all.size(); i-- > 0;) other[i] = eval(all[i].fen, 2, all[i].chess960);
  for (std::size_t i = 0; i < all.size(); ++i) second[i] = eval(all[i].fen, 1, all[i].chess960);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, other);
}

}  // namespace

namespace {

TEST_P(EvaluatePositions, ThreadsEvaluateInParallelWithTheirOwnCaches) {
  std::vector<EvalTest::FenEntry> all = EvalTest::suite_positions(GetParam());
  ASSERT_FALSE(all.empty());
  if (all.size() > 2000) all.resize(2000);

  std::vector<Value> expected(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) expected[i] = eval(all[i].fen, 0, all[i].chess960);

  // Three workers at once, each on positions owned by its own test thread.
  std::vector<Value> results[3];
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t)
    workers.emplace_back([&all, &results, t] {
      for (const EvalTest::FenEntry& e : all) results[t].push_back(eval(e.fen, t, e.chess960));
    });
  for (std::thread& w : workers) w.join();
  for (const std::vector<Value>& r : results) EXPECT_EQ(r, expected);
}

INSTANTIATE_TEST_SUITE_P(Repo, EvaluatePositions, ::testing::Values(EvalTest::Source::Repo));
INSTANTIATE_TEST_SUITE_P(Shared, EvaluatePositions, ::testing::Values(EvalTest::Source::Shared));

}  // namespace
