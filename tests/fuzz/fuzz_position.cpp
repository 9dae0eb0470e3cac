// Fuzz target for the "position" command: the input is the text after the
// command word. Whatever the text, the command must leave a position the
// engine can use: every legal move is made and unmade, the FEN is written
// and read back, and the diagram is printed.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>

#include "board/movegen.h"
#include "board/position_check.h"
#include "board/position.h"
#include "app/startup.h"
#include "uci/uci.h"
#include "uci/options.h"

namespace {

// Fills the global tables once, in start-up order.
bool set_up() {
  UCI::init(Options);
  init_tables();
  return true;
}

// Plays every legal move of pos and its replies, then takes them back.
void exercise(Position& pos, int depth) {
  StateInfo st;
  for (const ExtMove& m : MoveList<LEGAL>(pos)) {
    pos.do_move(m, st, pos.gives_check(m));
    if (depth > 1) exercise(pos, depth - 1);
    pos.undo_move(m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = set_up();
  (void)ready;

  StateListPtr states(new std::deque<StateInfo>(1));
  Position pos;
  pos.set(StartFEN, false, &states->back(), nullptr);

  std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
  UCI::position(pos, is, states);
  out << pos;
  std::cout.rdbuf(saved);

  const std::string fen = pos.fen();
  exercise(pos, 2);
  if (pos.fen() != fen) __builtin_trap();

  StateInfo st;
  Position copy;
  copy.set(fen, pos.is_chess960(), &st, nullptr);
  if (!position_fault(copy).empty()) __builtin_trap();
  return 0;
}
