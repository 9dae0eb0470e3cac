// PGN files for the tests of an index from another state of its PGN file: many games, and
// the same file with one game's result turned, which keeps the file's and the database's
// size and every record but that game's.
#ifndef VELTRANE_TESTS_DATABASE_CHANGED_PGN_H
#define VELTRANE_TESTS_DATABASE_CHANGED_PGN_H

#include <cstddef>
#include <string>

namespace dbtest {

// A PGN file of `count` games of 60 plies (knights out and back), whose results run 1-0,
// 0-1, 1/2-1/2 in turn: its database spans several of the blocks the index checks.
inline std::string dance(std::size_t count) {
  std::string moves;
  for (int i = 0; i < 15; ++i)
    moves += std::to_string(2 * i + 1) + ". Nf3 Nf6 " + std::to_string(2 * i + 2) + ". Ng1 Ng8 ";
  const char* const results[] = {"1-0", "0-1", "1/2-1/2"};
  std::string pgn;
  for (std::size_t g = 0; g < count; ++g) {
    const char* result = results[g % 3];
    pgn += "[Event \"Dance\"]\n[White \"W" + std::to_string(g) + "\"]\n[Result \"" + result +
           "\"]\n\n" + moves + result + "\n\n";
  }
  return pgn;
}

// The same text with game g's result (1-0) turned to 0-1, in its tag and after its moves:
// the file keeps its size, the database its size and every record but g's.
inline std::string result_turned(std::string pgn, std::size_t g) {
  std::size_t at = 0;
  for (std::size_t k = 0; k <= g; ++k)
    at = pgn.find("[Event", at) + 1;
  const std::size_t tag = pgn.find("\"1-0\"", at), end = pgn.find(" 1-0\n", tag);
  pgn.replace(tag + 1, 3, "0-1");
  pgn.replace(end + 1, 3, "0-1");
  return pgn;
}

}  // namespace dbtest

#endif
