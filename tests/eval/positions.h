// Real positions for the evaluation tests: every FEN of the shared EPD suites
// (strategic and tactical test suites, perft suites, Chess960 perft suites) and
// every position of the shared PGN games.
#ifndef VELTRANE_TESTS_EVAL_POSITIONS_H
#define VELTRANE_TESTS_EVAL_POSITIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace EvalTest {

struct FenEntry {
  std::string fen;
  bool chess960;
};

// The FENs of the shared EPD files (empty when the shared folder is absent).
std::vector<FenEntry> shared_positions();

// Every position of the games of the shared PGN files, replayed move by move, up to
// maxCount positions (empty when the shared folder is absent).
std::vector<FenEntry> game_positions(std::size_t maxCount);

}  // namespace EvalTest

#endif
