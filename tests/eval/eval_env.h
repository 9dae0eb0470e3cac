// Shared set-up of the evaluation tests: the global tables are filled once, in
// start-up order, and a few search threads provide the per-thread caches.
#ifndef VELTRANE_TESTS_EVAL_ENV_H
#define VELTRANE_TESTS_EVAL_ENV_H

#include <string>

#include "board/position.h"
#include "search/thread.h"

namespace EvalTest {

// The i-th test thread (0 to 2); each owns its own pawn, material and endgame tables.
Thread* thread(int i = 0);

// A position with its own state record, owned by a test thread.
struct Pos {
  explicit Pos(const std::string& fen, int threadIndex = 0, bool chess960 = false) {
    pos.set(fen, chess960, &st, thread(threadIndex));
  }
  Pos(const Pos&) = delete;
  Pos& operator=(const Pos&) = delete;

  StateInfo st;
  Position pos;
};

}  // namespace EvalTest

#endif
