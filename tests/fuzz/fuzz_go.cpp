// Fuzz target for the "go" command: any text after "go" must give limits that
// the time manager and a short search handle without overflow or crash. The
// first line is the go text; a second line, when present, is tried as a FEN.
// The search runs with a depth of at most 3 and never waits for a command.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>

#include "board/position.h"
#include "board/position_check.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "app/startup.h"
#include "uci/uci.h"
#include "uci/options.h"

namespace {

bool init_engine() {
  start_engine();
  TT.resize(1);
  std::cout.setstate(std::ios::badbit);  // the search output is not wanted here
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = init_engine();
  (void)ready;

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream lines(text);
  std::string goLine, fen;
  std::getline(lines, goLine);
  std::getline(lines, fen);

  StateListPtr states(new std::deque<StateInfo>(1));
  Position pos;
  pos.set(StartFEN, false, &states->back(), Threads.main());
  if (!fen.empty()) {
    StateListPtr candidateStates(new std::deque<StateInfo>(1));
    Position candidate;
    candidate.set(fen, false, &candidateStates->back(), Threads.main());
    if (position_fault(candidate).empty()) {
      states = std::move(candidateStates);
      pos.set(candidate.fen(), false, &states->back(), Threads.main());
    }
  }

  std::istringstream is(goLine);
  Search::LimitsType limits = Search::parse_go(pos, is);

  Search::LimitsType timed = limits;
  Time.init(timed, pos.side_to_move(), pos.game_ply());

  limits.depth = limits.depth >= 1 && limits.depth <= 3 ? limits.depth : 2;
  limits.infinite = 0;
  limits.ponder = 0;
  Threads.start_thinking(pos, states, limits);
  Threads.main()->wait_for_search_finished();
  return 0;
}
