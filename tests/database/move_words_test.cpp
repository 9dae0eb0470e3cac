// Move words as "make" reads them, through the built program: the stored moves of games
// whose words have the most frequent shapes (pawn pushes and captures, pieces that name
// their destination, perhaps after a file or rank), in positions where one of the pieces
// or pawns the word could mean is pinned, blocked or does not answer a check, where the
// file or rank given is not the one SAN gives, or where the word fits no move.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "program.h"

namespace {

// The moves of the records of a database file as coordinate text ("e2e4", "e5d6ep",
// "a7a8q", "e1h1c"), one line per game.
std::string stored_moves(const std::string& db) {
  std::string text;
  auto square = [](unsigned s) { return std::string{char('a' + s % 8), char('1' + s / 8)}; };
  for (std::size_t i = 10; i + 1 < db.size(); i += 12) {
    std::string game;
    for (;; i += 2) {
      const unsigned m = std::uint8_t(db[i]) | std::uint8_t(db[i + 1]) << 8;
      if (m == 0)
        break;
      game += (game.empty() ? "" : " ") + square(m >> 6 & 63) + square(m & 63);
      game += m >> 14 == 1 ? std::string(1, "nbrq"[m >> 12 & 3]) : m >> 14 == 2 ? "ep" : m >> 14 == 3 ? "c" : "";
    }
    text += game + "\n";
  }
  return text;
}

TEST(MoveWords, CommonShapesAreReadAsTheOneMoveTheyCanMean) {
  struct Case {
    const char* pgn;
    const char* moves;      // the stored game, "" when it is not stored
    const char* corrected;  // the statistics line
    const char* report;     // the word reported as wrong, "" for none
  } cases[] = {
      // A push from the third rank although the second is empty; captures of pawns.
      {"1. e3 d5 2. e4 dxe4", "e2e3 d7d5 e3e4 d5e4", "0", ""},
      {"1. d4 e5 2. dxe5 f6 3. exf6 Nxf6 4. e4 Nxe4", "d2d4 e7e5 d4e5 f7f6 e5f6 g8f6 e2e4 f6e4", "0", ""},
      {"1. e4 e6 2. e5 d5 3. exd6", "e2e4 e7e6 e4e5 d7d5 e5d6ep", "0", ""},
      // Two knights reach e2; the one on c3 is pinned.
      {"1. e4 e5 2. d4 Bb4+ 3. Nc3 Nf6 4. Ne2", "e2e4 e7e5 d2d4 f8b4 b1c3 g8f6 g1e2", "0", ""},
      {"1. e4 e5 2. Nf3 Nc6 3. Nc3 Nf6 4. Nxe5 Nxe5 5. d4 Nxe4",
       "e2e4 e7e5 g1f3 b8c6 b1c3 g8f6 f3e5 c6e5 d2d4 f6e4", "0", ""},
      // Pieces told apart by their file or rank, given right or in the other form.
      {"1. e4 e5 2. Nf3 d6 3. d3 a6 4. Nbd2", "e2e4 e7e5 g1f3 d7d6 d2d3 a7a6 b1d2", "0", ""},
      {"1. e4 e5 2. Nf3 d6 3. d3 a6 4. N1d2", "e2e4 e7e5 g1f3 d7d6 d2d3 a7a6 b1d2", "1", ""},
      {"1. e4 d5 2. Nc3 dxe4 3. Nf3 Nf6 4. Ng5 Bf5 5. Ncxe4",
       "e2e4 d7d5 b1c3 d5e4 g1f3 g8f6 f3g5 c8f5 c3e4", "0", ""},
      {"1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. O-O O-O 5. d3 d6 6. Nbd2 Nbd7 7. Re1 Re8 8. Nf1 Nf8 "
       "9. N1d2 N8d7",
       "g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1h1c e8h8c d2d3 d7d6 b1d2 b8d7 f1e1 f8e8 d2f1 d7f8 f1d2 "
       "f8d7", "0", ""},
      {"1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. O-O O-O 5. d3 d6 6. Nbd2 Nbd7 7. Re1 Re8 8. Nf1 Nf8 "
       "9. Nfd2",
       "g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1h1c e8h8c d2d3 d7d6 b1d2 b8d7 f1e1 f8e8 d2f1 d7f8 f1d2",
       "1", ""},
      // Answers to a check, and a move that leaves it.
      {"1. e4 f5 2. Qh5+ g6 3. Qxg6+ hxg6", "e2e4 f7f5 d1h5 g7g6 h5g6 h7g6", "0", ""},
      {"1. e4 e5 2. Nf3 d6 3. Bb5+ Nf6", "", "0", "Nf6"},
      // No pawn on the file the capture names: read leniently.
      {"1. e4 d5 2. cxd5", "e2e4 d7d5 e4d5", "1", ""},
      // A capture of nothing, a king walking into check, a blocked double step, a pinned
      // pawn, a square of one's own.
      {"1. e4 d5 2. e5 f5 3. exd5", "", "0", "exd5"},
      {"1. e4 e5 2. Ke2 Qg5 3. Ke3", "", "0", "Ke3"},
      {"1. Nc3 e5 2. c4", "", "0", "c4"},
      {"1. e4 c6 2. Nf3 Qa5 3. d3", "", "0", "d3"},
      {"1. Nf3 Nf6 2. Nf3", "", "0", "Nf3"},
  };
  for (const Case& c : cases) {
    dbtest::Folder f;
    f.put("g.pgn", std::string(c.pgn) + " *\n");
    const dbtest::Run r = dbtest::run_program(f, "make g.pgn", "", "VELTRANE_THREADS=1");
    EXPECT_EQ(r.status, 0) << c.pgn;
    EXPECT_EQ(stored_moves(dbtest::read_file(f.path + "/g.trovik")),
              *c.moves ? std::string(c.moves) + "\n" : "")
        << c.pgn;
    EXPECT_NE(r.out.find(std::string("\"Incorrect moves\": ") + c.corrected + ","), std::string::npos)
        << c.pgn << "\n" << r.out;
    const std::size_t at = r.err.find("Wrong move notation: ");
    EXPECT_EQ(at == std::string::npos ? "" : r.err.substr(at + 21, r.err.find(" (", at) - at - 21),
              c.report)
        << c.pgn;
  }
}

}  // namespace
