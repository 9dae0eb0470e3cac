// Speed of the evaluation: evaluations per second over the shared positions on one
// thread with warm caches.
#include <cstdio>
#include <memory>
#include <vector>

#include "benches.h"
#include "eval/evaluate.h"
#include "positions.h"
#include "search/thread.h"
#include "shared_data.h"

std::string Bench::evaluation() {
  const std::string missing = SharedData::missing("epd");
  if (!missing.empty()) return missing;
  Thread thread;  // owns the pawn, material and endgame caches
  std::vector<std::unique_ptr<Bench::Sample>> positions;
  for (const EvalTest::FenEntry& e : EvalTest::suite_positions(EvalTest::Source::Shared)) {
    positions.emplace_back(new Bench::Sample);
    positions.back()->pos.set(e.fen, e.chess960, &positions.back()->st, &thread);
  }
  if (positions.empty()) return "no positions in ../shared/epd";

  long sum = 0;
  for (const auto& p : positions) sum += Eval::evaluate(p->pos);  // warm the caches

  const int passes = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i)
    for (const auto& p : positions) sum += Eval::evaluate(p->pos);
  const double seconds = seconds_since(start);

  const double count = double(passes) * positions.size();
  std::printf("  %zu positions x %d passes: %.0f evaluations per second (checksum %ld)\n",
              positions.size(), passes, count / seconds, sum);
  return "";
}
