// Reading the "go" command into search limits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/position.h"
#include "search/search.h"
#include "search/thread.h"

namespace {

// Sets up the start position because the words after "searchmoves" are matched against its legal
// moves. The line passed in begins after the word "go".
Search::LimitsType parse(const std::string& line) {
  Position pos;
  StateInfo st;
  pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, Threads.main());
  std::istringstream is(line);
  return Search::parse_go(pos, is);
}

TEST(GoCommand, ReadsEveryLimit) {
  const Search::LimitsType l = parse(
      "wtime 60000 btime 50000 winc 1000 binc 900 movestogo 12 depth 7 nodes 9000000000 "
      "movetime 300 mate 3 infinite ponder");
  EXPECT_EQ(l.time[WHITE], 60000);
  EXPECT_EQ(l.time[BLACK], 50000);
  EXPECT_EQ(l.inc[WHITE], 1000);
  EXPECT_EQ(l.inc[BLACK], 900);
  EXPECT_EQ(l.movesToGo, 12);
  EXPECT_EQ(l.depth, 7);
  // Nine billion does not fit in 32 bits, so the node limit must be held in a wider type.
  EXPECT_EQ(l.nodes, 9000000000LL);
  EXPECT_EQ(l.moveTime, 300);
  EXPECT_EQ(l.mate, 3);
  EXPECT_EQ(l.infinite, 1);
  EXPECT_EQ(int(l.ponder), 1);
  EXPECT_GT(l.startTime, 0);
  // Both clocks are set here, yet the other limits beside them turn time management off; with
  // clocks alone it is on.
  EXPECT_FALSE(l.use_time_management());
}

TEST(GoCommand, SearchMovesRunToTheNextWordOfGo) {
  Search::LimitsType l = parse("searchmoves e2e4 d2d4 depth 3");
  EXPECT_EQ(l.searchMoves, (std::vector<Move>{make_move(SQ_E2, SQ_E4), make_move(SQ_D2, SQ_D4)}));
  EXPECT_EQ(l.depth, 3);
  // Words that are no legal move are left out.
  l = parse("searchmoves e2e5 zz g1f3 0000 movetime 50 searchmoves b1c3");
  // A dropped word does not end the list, so g1f3 after "zz" still counts, and a second
  // "searchmoves" adds to the first list instead of replacing it.
  EXPECT_EQ(l.searchMoves, (std::vector<Move>{make_move(SQ_G1, SQ_F3), make_move(SQ_B1, SQ_C3)}));
  EXPECT_EQ(l.moveTime, 50);
}

TEST(GoCommand, ABadNumberLeavesZeroAndEndsTheLine) {
  Search::LimitsType l = parse("depth x movetime 100");
  EXPECT_EQ(l.depth, 0);
  EXPECT_EQ(l.moveTime, 0);
  l = parse("wtime 99999999999 btime 100");  // out of range
  // A stream read that overflows stores the type's nearest limit, so the zero has to come from the
  // parser.
  EXPECT_EQ(l.time[WHITE], 0);
  EXPECT_EQ(l.time[BLACK], 0);
  l = parse("depth -3 nodes -1 movetime -5 mate -2 wtime -100");  // no limit, but a clock may be behind
  EXPECT_EQ(l.depth, 0);
  EXPECT_EQ(l.nodes, 0);
  EXPECT_EQ(l.moveTime, 0);
  EXPECT_EQ(l.mate, 0);
  EXPECT_EQ(l.time[WHITE], -100);
  l = parse("frobnicate depth 4");  // unknown words are skipped
  EXPECT_EQ(l.depth, 4);
  EXPECT_TRUE(parse("wtime 1000 btime 1000").use_time_management());
}

}  // namespace
