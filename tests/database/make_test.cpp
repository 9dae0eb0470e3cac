// The game recorder: record bytes, which games are stored, SAN leniency counted as
// corrections, and the bound on the look-ahead's work.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "database/pgn/san.h"
#include "db_helpers.h"

using Trovik::Commands::database_name;
using Trovik::Pgn::MakeStats;
using Trovik::Pgn::look_ahead_work;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(GameRecorder, RecordBytesOfOneGame) {
  EXPECT_EQ(dbtest::make_bytes("1. e4 e5 1-0\n"),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x1C, 0x03, 0x24, 0x0D, 0, 0}));
  EXPECT_EQ(dbtest::make_bytes("*\n"), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
  // The first offset is recorded big-endian; later games carry their true offset.
  const Bytes b = dbtest::make_bytes("1. d4 1/2-1/2\n1. c4 0-1\n", 0x0102030405060708ULL);
  ASSERT_EQ(b.size(), 28u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 3, 0}));
  EXPECT_EQ(Bytes(b.begin() + 14, b.begin() + 24), (Bytes{0, 0, 0, 0, 0, 0, 0, 14, 2, 0}));
}

TEST(GameRecorder, GamesNotStored) {
  MakeStats s;
  // A FEN game, a null move and an illegal move are counted but not stored.
  const std::string pgn =
      "[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n1. Kb1 *\n"
      "[Event \"n\"]\n1. e4 -- 2. d4 *\n"
      "[Event \"i\"]\n1. Ke2 *\n"
      "[Event \"ok\"]\n1. e4 *\n";
  const Bytes b = dbtest::make_bytes(pgn, 0, &s);
  EXPECT_EQ(s.games, 4);
  EXPECT_EQ(s.moves, 6);
  EXPECT_EQ(b.size(), 14u);
  // Broken FEN values are refused before the board is set up.
  for (const char* fen : {"8/8/8/8/8/8/8/8 w - - 0 1", "K7/8/8/8/8/8/8/k7/8 w - - 0 1",
                          "kK6/8/8/8/8/8/8/8 w - - 0 1", "9/8/8/8/8/8/8/K6k w - - 0 1",
                          "KQQQQQQQQQQQQQQQQ/8/8/8/8/8/8/7k w - - 0 1", "Pk6/8/8/8/8/8/8/K7 w",
                          "4k3/8/8/8/8/8/8/R3K2R w KQkqABCabc - 0 1"}) {
    dbtest::make_bytes(std::string("[FEN \"") + fen + "\"]\n1. Kb1 *\n", 0, &s);
    EXPECT_EQ(s.games, 1) << fen;
  }
}

TEST(GameRecorder, LenientWordsAreCounted) {
  struct Case {
    const char* pgn;
    std::size_t corrected;
    std::size_t bytes;  // 0: not stored
  } cases[] = {
      {"1. e4 d5 2. exd5 *\n", 0, 18},
      {"1. e4 d5 2. ed5 *\n", 1, 18},
      {"1. e4 d5 2. e4xd5 *\n", 1, 18},
      {"1. e2-e4 e7e5 2. Ng1f3 *\n", 3, 18},
      {"1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. O-O Be7 5. Re1 o-o *\n", 0, 32},
      {"1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. 0-0 Be7 5. Re1 0-0 *\n", 0, 32},
      {"1. Qh5 *\n", 0, 0},  // no candidate: refused, not counted
      {"1. h4 a5 2. h5 a4 3. h6 a3 4. hxg7 axb2 5. gxh8=Q bxa1Q *\n", 1, 32},
  };
  for (const Case& c : cases) {
    MakeStats s;
    EXPECT_EQ(dbtest::make_bytes(c.pgn, 0, &s).size(), c.bytes) << c.pgn;
    EXPECT_EQ(s.corrected, c.corrected) << c.pgn;
  }
}

TEST(GameRecorder, AmbiguousWordResolvedByTheRestOfTheGame) {
  // Knights on b1 and f3 can both go to d2; only the b1 knight lets 5. Nf3xe5 follow.
  MakeStats s;
  const Bytes b = dbtest::make_bytes(
      "1. e4 e5 2. Nf3 d6 3. d3 a6 4. Nd2 h6 5. Nxe5 *\n", 0, &s);
  EXPECT_EQ(b.size(), 12u + 2 * 9);
  EXPECT_EQ(s.corrected, 1u);
  // The exact form needs no look-ahead.
  dbtest::make_bytes("1. e4 e5 2. Nf3 d6 3. d3 a6 4. Nbd2 h6 5. Nxe5 *\n", 0, &s);
  EXPECT_EQ(s.corrected, 0u);
}

TEST(GameRecorder, LookAheadWorkIsBounded) {
  // Games whose words leave the piece open, so that each one needs the look-ahead of the
  // rest of the game: knights without their square (unbounded, this grows exponentially
  // with the length), and two rooks on one rank that can both reach the square named
  // (the game is stored, with the first two words corrected). The look-ahead's replays
  // and the words decoded in them stay within a fixed allowance and a fixed multiple of
  // the number of words.
  const struct {
    const char* start;
    const char* cycle[4];
    bool stored;
    std::size_t corrected;
  } games[] = {
      {"", {"Nd", "Nd", "Nd", "Nd"}, false, 0},
      {"1. a4 a5 2. h4 h5 3. Ra3 Ra6 4. Rh3 Rh6 ", {"Rd3", "Rd6", "Re3", "Re6"}, true, 2},
  };
  for (const auto& g : games)
    for (int pairs : {5, 50, 400}) {
      std::string pgn = g.start;
      int words = 0;
      for (const char* w = g.start; *w; ++w) words += *w == ' ' && w[-1] != '.';
      for (int i = 0; i < pairs; ++i, words += 2)
        pgn += std::to_string(words / 2 + 1) + ". " + g.cycle[i % 2 * 2] + " " + g.cycle[i % 2 * 2 + 1] + " ";
      pgn += "*\n";
      MakeStats s;
      const std::size_t bytes = dbtest::make_bytes(pgn, 0, &s).size();
      EXPECT_EQ(bytes, g.stored ? 12 + 2 * std::size_t(words) : 0u) << pgn;
      EXPECT_EQ(s.corrected, g.corrected) << pgn;
      const std::int64_t work = look_ahead_work();
      EXPECT_GT(work, 0) << pgn;
      EXPECT_LE(work, 4096 + 32 * words) << pgn;
    }
}

TEST(GameRecorder, GamesOverTheRecordSizeAreNotStored) {
  const char* const cycle[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
  for (int plies : {1018, 1019}) {
    std::string pgn;
    for (int p = 0; p < plies; ++p)
      pgn += (p % 2 ? "" : std::to_string(p / 2 + 1) + ". ") + std::string(cycle[p % 4]) + " ";
    MakeStats s;
    const std::size_t size = dbtest::make_bytes(pgn + "*\n", 0, &s).size();
    EXPECT_EQ(s.moves, plies);
    EXPECT_EQ(size, plies == 1018 ? 2048u : 0u);
  }
}

TEST(GameRecorder, DatabaseNames) {
  EXPECT_EQ(database_name("games.pgn"), "games.trovik");
  EXPECT_EQ(database_name("games"), "games.trovik");
  EXPECT_EQ(database_name("a.b.pgn"), "a.b.trovik");
  EXPECT_EQ(database_name("dir.x/games"), "dir.x/games.trovik");
  EXPECT_EQ(database_name("dir.x/games.pgn"), "dir.x/games.trovik");
  EXPECT_EQ(database_name("dir/.pgn"), "dir/.pgn.trovik");
}

}  // namespace
