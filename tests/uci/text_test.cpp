// Protocol text of scores, moves and squares, and reading move text back.
#include <gtest/gtest.h>

#include "board/movegen.h"
#include "uci/uci.h"

namespace {

// Checks the conversions between engine values and protocol text: scores, moves and squares are
// written out, and move text is read back against a position. Expected moves come from find_move,
// which searches the legal move list directly and so does not depend on the parser under test.
TEST(UciValue, CentipawnsAndMateDistances) {
  // 248 units make 100 centipawns, so 31871 gives 12851 with the fraction dropped. From 31872 on
  // the distance to 32000 is told in moves: 31997 is 3 plies away, hence mate 2, but -31997 gives
  // mate -1.
  const std::pair<int, const char*> cases[] = {
      {0, "cp 0"},          {248, "cp 100"},      {-124, "cp -50"},   {31871, "cp 12851"},
      {-31871, "cp -12851"}, {31872, "mate 64"},  {31999, "mate 1"},  {31998, "mate 1"},
      {31997, "mate 2"},    {-31998, "mate -1"},  {-31997, "mate -1"}, {-31996, "mate -2"},
      {-32000, "mate 0"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(UCI::value(Value(v)), text) << v;
}

// The legal move of pos whose origin and destination are the given squares.
Move find_move(const Position& pos, Square from, Square to, MoveType mt = NORMAL) {
  for (const ExtMove& m : MoveList<LEGAL>(pos))
    if (from_sq(m) == from && to_sq(m) == to && type_of(m) == mt) return m;
  return MOVE_NONE;
}

TEST(UciMove, SpecialMovesAndCastlingInBothModes) {
  StateInfo st;
  Position pos;
  pos.set("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1", false, &st, nullptr);
  // A castling move's destination is the rook's square, h1; only the text with false shows the
  // king's landing square, g1.
  const Move oo = find_move(pos, SQ_E1, SQ_H1, CASTLING);
  const Move ooo = find_move(pos, SQ_E1, SQ_A1, CASTLING);
  ASSERT_NE(oo, MOVE_NONE);
  EXPECT_EQ(UCI::move(oo, false), "e1g1");
  EXPECT_EQ(UCI::move(oo, true), "e1h1");
  EXPECT_EQ(UCI::move(ooo, false), "e1c1");
  EXPECT_EQ(UCI::move(ooo, true), "e1a1");
  EXPECT_EQ(UCI::move(MOVE_NONE, false), "(none)");
  EXPECT_EQ(UCI::move(MOVE_NULL, false), "0000");

  // to_move lowers the promotion letter in the caller's string, so text must be a modifiable
  // variable.
  std::string text = "b7a8N";
  const Move m = UCI::to_move(pos, text);
  EXPECT_EQ(text, "b7a8n");
  EXPECT_EQ(type_of(m), PROMOTION);
  EXPECT_EQ(promotion_type(m), KNIGHT);
  EXPECT_EQ(UCI::move(m, false), "b7a8n");
}

TEST(UciToMove, OnlyLegalMovesAreFound) {
  StateInfo st;
  Position pos;
  pos.set(StartFEN, false, &st, nullptr);
  // "e2e4 " and "e2e4q" extend a legal move and must not match it; e7e5 belongs to the side not on
  // move.
  const char* refused[] = {"e2e5", "e7e5", "e2e4 ", "", "e2", "e1g1x", "zzzz", "e2e4q"};
  for (const char* t : refused) {
    std::string text = t;
    EXPECT_EQ(UCI::to_move(pos, text), MOVE_NONE) << t;
  }
  std::string text = "g1f3";
  EXPECT_EQ(UCI::to_move(pos, text), find_move(pos, SQ_G1, SQ_F3));
}

TEST(UciSquare, FileLetterThenRankDigit) {
  EXPECT_EQ(UCI::square(SQ_A1), "a1");
  EXPECT_EQ(UCI::square(SQ_H8), "h8");
  EXPECT_EQ(UCI::square(SQ_E4), "e4");
}

}  // namespace
