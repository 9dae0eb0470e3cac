// Speed of the evaluation (a benchmark, not a test; disabled by default): the
// evaluations per second over the shared positions on one thread with warm
// caches. Run with
//   build/release/tests/test_eval --gtest_also_run_disabled_tests --gtest_filter='*EvaluationSpeed*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "eval/evaluate.h"
#include "eval_env.h"
#include "positions.h"
#include "shared_data.h"

namespace {

TEST(Benchmark, DISABLED_EvaluationSpeed) {
  SKIP_WITHOUT_SHARED("epd");
  std::vector<std::unique_ptr<EvalTest::Pos>> positions;
  for (const EvalTest::FenEntry& e : EvalTest::suite_positions(EvalTest::Source::Shared))
    positions.emplace_back(new EvalTest::Pos(e.fen, 0, e.chess960));
  ASSERT_FALSE(positions.empty());

  long sum = 0;
  for (const auto& p : positions) sum += Eval::evaluate(p->pos);  // warm the caches

  const int passes = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i)
    for (const auto& p : positions) sum += Eval::evaluate(p->pos);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double count = double(passes) * positions.size();
  std::printf("%zu positions x %d passes: %.0f evaluations per second (checksum %ld)\n",
              positions.size(), passes, count / seconds, sum);
}

}  // namespace
