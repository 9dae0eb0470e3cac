// The fixed encodings of moves and packed scores that tables, the
// transposition table and the database file rely on.
#include <gtest/gtest.h>

#include "board/types.h"

namespace {

// The second value sits in the upper 16 bits and the first is added as a signed number:
// make_score(-5, 10) is 10 * 65536 - 5 = 655355. A negative first value thus borrows one from the
// upper half, which eg_value has to give back; the cases with -1 and -32768 cover that borrow.
TEST(Types, PackedScoresUnpackToTheirHalves) {
  const int cases[][2] = {{-5, 10}, {-1, 0}, {0, -1}, {-32768, 32767}, {32767, -32768}, {-1, -1}};
  for (const auto& c : cases) {
    const Score s = make_score(c[0], c[1]);
    EXPECT_EQ(mg_value(s), c[0]) << c[0] << "," << c[1];
    EXPECT_EQ(eg_value(s), c[1]) << c[0] << "," << c[1];
  }
  EXPECT_EQ(int(make_score(-5, 10)), 655355);

  // Packed arithmetic behaves like arithmetic on each half.
  const Score a = make_score(-300, 40), b = make_score(120, -90);
  EXPECT_EQ(a + b, make_score(-180, -50));
  EXPECT_EQ(a - b, make_score(-420, 130));
  EXPECT_EQ(-a, make_score(300, -40));
  EXPECT_EQ(a * 3, make_score(-900, 120));
  // Each half is divided by itself and rounds toward zero: -301 / 2 is -150 and 41 / 2 is 20.
  // Halving the packed integer would leak the odd bit of 41 into the lower half.
  EXPECT_EQ(make_score(-301, 41) / 2, make_score(-150, 20));
}

TEST(Types, MoveCodes) {
  // From the low bits up: destination, origin, promotion piece counted from KNIGHT, move type.
  // Here 62 + (54 << 6) + (3 << 12) + (1 << 14) = 0x7DBE.
  EXPECT_EQ(int(make<PROMOTION>(SQ_G7, SQ_G8, QUEEN)), 0x7DBE);
  EXPECT_EQ(promotion_type(make<PROMOTION>(SQ_G7, SQ_G8, QUEEN)), QUEEN);
  EXPECT_EQ(make(PROMOTION, SQ_A2, SQ_A1, KNIGHT), make<PROMOTION>(SQ_A2, SQ_A1));
  EXPECT_EQ(int(make<CASTLING>(SQ_E1, SQ_H1)), 0xC107);
  EXPECT_EQ(int(make<ENPASSANT>(SQ_E5, SQ_D6)), 0x8000 | SQ_E5 << 6 | SQ_D6);

  // Both special codes have equal origin and destination, which no real move has, so is_ok can
  // reject them.
  EXPECT_EQ(from_sq(MOVE_NULL), SQ_B1);
  EXPECT_EQ(to_sq(MOVE_NULL), SQ_B1);
  EXPECT_EQ(type_of(MOVE_NULL), NORMAL);
  EXPECT_EQ(from_sq(MOVE_NONE), SQ_A1);
  EXPECT_EQ(to_sq(MOVE_NONE), SQ_A1);
  EXPECT_FALSE(is_ok(MOVE_NULL));
  EXPECT_FALSE(is_ok(MOVE_NONE));

  // Every field survives the round trip through the 16-bit code.
  for (MoveType t : {NORMAL, PROMOTION, ENPASSANT, CASTLING})
    for (PieceType pt : {KNIGHT, BISHOP, ROOK, QUEEN}) {
      const Move m = make(t, SQ_H7, SQ_B8, pt);
      EXPECT_LT(int(m), 1 << 16);
      EXPECT_EQ(from_sq(m), SQ_H7);
      EXPECT_EQ(to_sq(m), SQ_B8);
      EXPECT_EQ(type_of(m), t);
      EXPECT_EQ(promotion_type(m), pt);
    }
}

TEST(Types, SquaresPiecesAndValues) {
  EXPECT_EQ(relative_square(BLACK, SQ_A1), SQ_A8);
  EXPECT_EQ(relative_square(BLACK, SQ_E2), SQ_E7);
  EXPECT_EQ(relative_rank(BLACK, RANK_2), RANK_7);
  EXPECT_EQ(make_square(FILE_E, RANK_4), SQ_E4);
  EXPECT_EQ(make_piece(BLACK, KNIGHT), B_KNIGHT);
  EXPECT_EQ(type_of(B_QUEEN), QUEEN);
  EXPECT_EQ(color_of(B_PAWN), BLACK);
  EXPECT_EQ(~W_ROOK, B_ROOK);
  EXPECT_EQ((BLACK | QUEEN_SIDE), BLACK_OOO);
  EXPECT_EQ((WHITE | KING_SIDE), WHITE_OO);

  EXPECT_EQ(mated_in(0), -32000);
  EXPECT_EQ(mate_in(1), 31999);
  EXPECT_EQ(VALUE_MATE_IN_MAX_PLY, 31744);
  EXPECT_EQ(VALUE_MATED_IN_MAX_PLY, -31744);
}

}  // namespace
