// The evaluation allocates nothing: neither on cache hits nor when it fills its
// pawn and material entries or runs a specialised endgame function. The global
// allocation functions of this test program count their calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "eval/evaluate.h"
#include "eval_env.h"
#include "positions.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The pair is consistent (malloc and free); the compiler cannot see that the
// replaced operator new returns malloc'd memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(Allocation, EvaluationAllocatesNothing) {
  const long start = allocations;
  int* volatile probe = new int(1);  // volatile: the pair cannot be elided
  delete probe;
  ASSERT_EQ(allocations - start, 1) << "the counting allocation function is not in use";

  std::vector<EvalTest::FenEntry> all = EvalTest::suite_positions(EvalTest::Source::Repo);
  for (const EvalTest::FenEntry& e : EvalTest::suite_positions(EvalTest::Source::Shared)) all.push_back(e);
  all.push_back({ "k7/8/1Q6/8/8/8/8/4K3 b - - 0 1", false });  // KXK runs the move generator
  all.push_back({ "3k4/8/3K4/3P4/8/8/8/8 w - - 0 1", false });  // KPK
  all.push_back({ "r7/8/4K3/3P4/8/8/7k/3R4 w - - 0 1", false });  // KRPKR scaling
  if (all.size() > 3000) all.erase(all.begin() + 3000, all.end() - 3);

  for (const EvalTest::FenEntry& e : all) {
    EvalTest::Pos p(e.fen, 2, e.chess960);
    const long before = allocations;
    Eval::evaluate(p.pos);  // cold or warm, depending on the order
    Eval::evaluate(p.pos);  // warm
    ASSERT_EQ(allocations - before, 0) << e.fen;
  }
}

}  // namespace
