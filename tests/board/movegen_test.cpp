// Move generation: the fixed order of generated moves, the promotion order,
// the quiet-check and evasion kinds, and Chess960 castling through a slider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state_text.h"

namespace {

// The moves of a list as text, in generation order.
template <GenType T> std::vector<std::string> texts(const Position& pos) {
  std::vector<std::string> out;
  for (const ExtMove& m : MoveList<T>(pos)) {
    const Square from = from_sq(m.move), to = to_sq(m.move);
    std::string s{char('a' + file_of(from)), char('1' + rank_of(from)), char('a' + file_of(to)),
                  char('1' + rank_of(to))};
    if (type_of(m.move) == PROMOTION) s += "  nbrq"[promotion_type(m.move)];
    out.push_back(s);
  }
  return out;
}

using Moves = std::vector<std::string>;

TEST(MoveGen, StartPositionOrder) {
  const TestPosition t("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const Moves expected = {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4",
                          "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
  EXPECT_EQ(texts<NON_EVASIONS>(t.pos), expected);
  EXPECT_EQ(texts<LEGAL>(t.pos), expected);
}

TEST(MoveGen, PromotionsCapturesFirstQueenFirst) {
  const TestPosition t("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  const Moves promotions = {"a7b8q", "a7b8r", "a7b8b", "a7b8n", "a7a8q", "a7a8r", "a7a8b", "a7a8n"};
  for (const Moves& list : {texts<NON_EVASIONS>(t.pos), texts<CAPTURES>(t.pos), texts<QUIETS>(t.pos)})
    EXPECT_EQ(Moves(list.begin(), list.begin() + 8), promotions);
  EXPECT_EQ(texts<CAPTURES>(t.pos).size(), 8u);
}

TEST(MoveGen, QuietChecksPromoteToKnightsOnly) {
  EXPECT_EQ(texts<QUIET_CHECKS>(TestPosition("8/4P3/3k4/8/8/8/8/K7 w - - 0 1").pos), Moves{"e7e8n"});
  EXPECT_EQ(texts<QUIET_CHECKS>(TestPosition("6k1/4P3/8/8/8/8/8/K7 w - - 0 1").pos), Moves{});

  // Discovered checks first: every move of the knight, then the direct rook check.
  const TestPosition t("k7/8/8/8/N7/8/7R/R2K4 w - - 0 1");
  EXPECT_EQ(texts<QUIET_CHECKS>(t.pos), (Moves{"a4b2", "a4c3", "a4c5", "a4b6", "h2h8"}));
}

TEST(MoveGen, Evasions) {
  // Double check: king moves only.
  const TestPosition dbl("4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1");
  for (const std::string& m : texts<EVASIONS>(dbl.pos)) EXPECT_EQ(m.substr(0, 2), "e1");

  // The square behind the king on the checking line is not offered.
  const TestPosition rook("4r1k1/8/8/8/8/8/8/4K3 w - - 0 1");
  for (const std::string& m : texts<EVASIONS>(rook.pos)) EXPECT_NE(m, "e1e2");

  // The pawn that just moved and checks can be taken en passant.
  const TestPosition ep("8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1");
  EXPECT_TRUE(MoveList<EVASIONS>(ep.pos).contains(make<ENPASSANT>(SQ_E4, SQ_D3)));
  EXPECT_TRUE(MoveList<LEGAL>(ep.pos).contains(make<ENPASSANT>(SQ_E4, SQ_D3)));
}

TEST(MoveGen, Chess960CastlingRevealsNoSlider) {
  // The rook leaving b1 would let the queen on a1 attack c1.
  const TestPosition t("4k3/8/8/8/8/8/8/qR2K3 w B - 0 1", true);
  EXPECT_FALSE(MoveList<LEGAL>(t.pos).contains(make<CASTLING>(SQ_E1, SQ_B1)));
  const TestPosition free("4k3/8/8/8/8/8/8/1R2K3 w B - 0 1", true);
  EXPECT_TRUE(MoveList<LEGAL>(free.pos).contains(make<CASTLING>(SQ_E1, SQ_B1)));
}

}  // namespace
