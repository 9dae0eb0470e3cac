// Positions for the evaluation tests: positions of random play from the perft
// positions in tests/data (standard and Chess960), every FEN of the shared EPD
// suites, and every position of the shared PGN games.
#ifndef VELTRANE_TESTS_EVAL_POSITIONS_H
#define VELTRANE_TESTS_EVAL_POSITIONS_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace EvalTest {

struct FenEntry {
  std::string fen;
  bool chess960;
};

// Where the positions come from: the repository, or ../shared beside it.
enum class Source { Repo, Shared };

inline void PrintTo(Source source, std::ostream* os) { *os << (source == Source::Repo ? "repo" : "shared"); }

// The positions of one source (empty for ../shared when it is absent).
std::vector<FenEntry> suite_positions(Source source);

// Every position of the games of the shared PGN files, replayed move by move, up to
// maxCount positions (empty when the shared folder is absent).
std::vector<FenEntry> game_positions(std::size_t maxCount);

}  // namespace EvalTest

#endif
