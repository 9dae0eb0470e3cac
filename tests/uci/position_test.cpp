// The "position" command: start position and FEN texts, the move list, and
// the refusal of positions the engine cannot handle safely.
#include <gtest/gtest.h>

#include <sstream>

#include "uci/uci.h"

namespace {

// A loop position with its record list, driven by "position" words.
class PositionCommand : public ::testing::Test {
 protected:
  // Gives each test a filled record list, so states can be dereferenced even if the test's first
  // command is refused.
  void SetUp() override { run("startpos"); }
  // Runs the words after "position"; returns what it printed.
  std::string run(const std::string& words) {
    std::istringstream is(words);
    std::ostringstream out;
    // The replies go to std::cout, so its buffer is swapped for the call and put back before out
    // is destroyed; otherwise std::cout would keep a dangling buffer.
    std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
    UCI::position(pos, is, states);
    std::cout.rdbuf(saved);
    return out.str();
  }
  StateListPtr states;
  Position pos;
};

TEST_F(PositionCommand, WordAfterStartposIsAlwaysDropped) {
  // Here e2e4 stands where "moves" is expected, so it is skipped and not played.
  run("startpos e2e4");
  EXPECT_EQ(pos.fen(), StartFEN);
  run("startpos moves e2e4 e7e5");
  EXPECT_EQ(pos.fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  // One record for the start position plus one for each of the two moves.
  EXPECT_EQ(states->size(), 3u);
}

TEST_F(PositionCommand, MovesStopAtTheFirstUnreadableWordWithAMessage) {
  const std::string rest = ": not played, nor the moves after it\n";
  // a1a2 stays played, while a2a3 is dropped although the king could make that move.
  EXPECT_EQ(run("fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves a1a2 zzz a2a3"), "info string Illegal move zzz" + rest);
  EXPECT_EQ(pos.fen(), "8/8/8/8/8/8/K7/7k b - - 1 1");
  EXPECT_EQ(run("fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves a1a2 h1g1 a1a1 a2a3"),
            "info string Illegal move a1a1" + rest);
  EXPECT_EQ(pos.fen(), "8/8/8/8/8/8/K7/6k1 w - - 2 2");
  // The upper-case promotion letter is accepted.
  EXPECT_EQ(run("fen 7k/P7/8/8/8/8/8/K7 w - - 0 1 moves a7a8R"), "");
  EXPECT_EQ(pos.fen(), "R6k/8/8/8/8/8/8/K7 b - - 0 1");
  // A long word is named by its start only.
  EXPECT_EQ(run("startpos moves e2e4 " + std::string(100000, 'x')),
            "info string Illegal move xxxxxxxxxxxxxxxx..." + rest);
  // The start position and e2e4; the unreadable word adds no record.
  EXPECT_EQ(states->size(), 2u);
}

TEST_F(PositionCommand, OtherWordsChangeNothing) {
  run("startpos moves e2e4");
  // The address of the first record shows whether the list was replaced, which an equal FEN alone
  // would not reveal.
  const StateInfo* const records = &states->front();
  // e7e5 would be legal here, but a command starting with "moves" does not continue the current
  // game.
  for (const char* words : {"foo", "", "moves e7e5", "Startpos"}) {
    EXPECT_EQ(run(words), "") << words;
    EXPECT_EQ(&states->front(), records) << words;
    EXPECT_EQ(pos.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  }
}

TEST_F(PositionCommand, UnsafePositionsAreRefusedAndThePreviousOneStays) {
  // The empty FEN lacks both kings and white is reported first. The queens' case has 1 + 7 + 8 + 2
  // = 18 black pieces. The last entry names no side: the rook on h1 checks the white king, so the
  // refusal means black is taken to be on move.
  const std::pair<const char*, const char*> unsafe[] = {
      {"", "white must have exactly one king"},
      {"8/8/8/8/8/8/8/K7 w - - 0 1", "black must have exactly one king"},
      {"k7/8/8/8/8/8/8/KK6 w - - 0 1", "white must have exactly one king"},
      {"k7/8/8/8/8/8/8/8 b - - 0 1", "white must have exactly one king"},
      {"kqqqqqqq/qqqqqqqq/rr6/8/8/8/8/K7 w - - 0 1", "black has more than 16 pieces"},
      {"k7/8/8/8/8/8/8/K6P w - - 0 1", "a pawn stands on the first or last rank"},
      {"k6p/8/8/8/8/8/8/K7 w - - 0 1", "a pawn stands on the first or last rank"},
      {"k7/8/8/8/8/8/8/RK6 w - - 0 1", "the side not to move is in check"},
      {"k7/8/8/8/8/8/8/K6r", "the side not to move is in check"},
  };
  run("startpos moves d2d4");
  const StateInfo* const records = &states->front();
  const std::string before = pos.fen();
  for (const auto& [fen, why] : unsafe) {
    EXPECT_EQ(run(std::string("fen ") + fen + " moves a1a2"),
              std::string("info string Invalid position: ") + why + "\n")
        << fen;
    EXPECT_EQ(pos.fen(), before);
    EXPECT_EQ(&states->front(), records);
  }
}

TEST_F(PositionCommand, SixteenPiecesAndChecksOnTheMoverAreAccepted) {
  // Exactly at the limit: 1 king + 7 + 8 queens = 16 black pieces.
  EXPECT_EQ(run("fen kqqqqqqq/qqqqqqqq/8/8/8/8/8/K7 w - - 0 1"), "");
  EXPECT_EQ(run("fen k7/8/8/8/8/8/8/Kr6 w - - 0 1"), "");
  EXPECT_EQ(pos.fen(), "k7/8/8/8/8/8/8/Kr6 w - - 0 1");
}

}  // namespace
