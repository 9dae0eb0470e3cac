// Fuzz target for the evaluation: any position the command layer accepts (read
// from arbitrary FEN text) must evaluate without crashing or reading out of
// bounds, its trace must agree with the evaluation, and the colour-flipped
// position must evaluate to the same value. The same holds after each legal move,
// so that positions with unusual material reach the endgame functions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/movegen.h"
#include "board/position_check.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "search/thread.h"
#include "app/startup.h"
#include "uci/uci.h"

namespace {

Thread* set_up() {
  init_tables();
  return new Thread();  // owns the caches; lives as long as the fuzzer
}

// Aborts unless pos and its colour-mirrored twin evaluate alike.
void check(const Position& pos, bool chess960, Thread* th) {
  const Value v = Eval::evaluate(pos);
  if (Eval::evaluate<true>(pos) != v) std::abort();
  Eval::trace(pos);

  Position flipped;
  StateInfo st;
  flipped.set(pos.fen(), chess960, &st, th);
  flipped.flip();
  if (Eval::evaluate(flipped) != v) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Thread* const th = set_up();
  if (size == 0) return 0;

  const bool chess960 = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  Position pos;
  StateInfo st;
  pos.set(text, chess960, &st, th);
  if (!position_fault(pos).empty()) return 0;

  check(pos, chess960, th);
  for (const ExtMove& m : MoveList<LEGAL>(pos)) {
    StateInfo next;
    pos.do_move(m, next, pos.gives_check(m));
    check(pos, chess960, th);
    pos.undo_move(m);
  }
  return 0;
}
