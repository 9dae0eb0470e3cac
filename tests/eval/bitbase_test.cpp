// The KPK bitbase against known results, and its consistency with the rules
// it was built from; the piece-square tables' symmetry and values.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/bitboard.h"
#include "eval/bitbase.h"
#include "eval/psqt.h"

namespace {

TEST(Bitbase, KnownPositions) {
  const struct {
    Square wk, wp, bk;
    Color us;
    bool win;
  } cases[] = {
      {SQ_D6, SQ_D5, SQ_D8, WHITE, true},  {SQ_D6, SQ_D5, SQ_D8, BLACK, true},
      {SQ_D5, SQ_D4, SQ_D7, WHITE, false}, {SQ_D5, SQ_D4, SQ_D7, BLACK, true},
      {SQ_B6, SQ_A6, SQ_A8, WHITE, false}, {SQ_B6, SQ_A6, SQ_A8, BLACK, false},
      {SQ_C8, SQ_A7, SQ_A8, WHITE, false}, {SQ_B3, SQ_B2, SQ_B4, WHITE, false},
      {SQ_B3, SQ_B2, SQ_B4, BLACK, false}, {SQ_A8, SQ_B7, SQ_H1, WHITE, true},
      {SQ_A3, SQ_A2, SQ_A8, BLACK, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Bitbases::probe(c.wk, c.wp, c.bk, c.us), c.win)
        << c.wk << " " << c.wp << " " << c.bk << " " << c.us;
}

// The bitbase result of a position reached by a move (1 win, 0 not), or -1 if
// the move is impossible (kings touching, a king on the pawn, a black king
// stepping into the pawn's attack).
int result_after(Square wk, Square p, Square bk, Color us) {
  if (wk == p || bk == p || distance(wk, bk) <= 1) return -1;
  if (us == WHITE && (StepAttacksBB[W_PAWN][p] & bk)) return -1;
  return Bitbases::probe(wk, p, bk, us);
}

TEST(Bitbase, ResultsFollowTheMoveRules) {
  // White wins if some move reaches a won position; Black loses if every move
  // does (and it has a move and cannot take the pawn). Pawns on rank 7 promote.
  int wins = 0;
  for (File f = FILE_A; f <= FILE_D; ++f)
    for (Rank r = RANK_2; r <= RANK_6; ++r) {
      const Square p = make_square(f, r), push = p + DELTA_N;
      for (Square wk = SQ_A1; wk <= SQ_H8; ++wk)
        for (Square bk = SQ_A1; bk <= SQ_H8; ++bk) {
          if (result_after(wk, p, bk, BLACK) < 0) continue;

          int best = -1;
          for (Bitboard b = StepAttacksBB[W_KING][wk]; b;) best = std::max(best, result_after(pop_lsb(&b), p, bk, BLACK));
          if (push != wk && push != bk) {
            best = std::max(best, result_after(wk, push, bk, BLACK));
            if (r == RANK_2) best = std::max(best, result_after(wk, push + DELTA_N, bk, BLACK));
          }
          if (!(StepAttacksBB[W_PAWN][p] & bk)) {
            ASSERT_EQ(Bitbases::probe(wk, p, bk, WHITE), best == 1) << wk << " " << p << " " << bk;
          }

          int worst = 2;
          const bool takes = (StepAttacksBB[B_KING][bk] & p) && !(StepAttacksBB[W_KING][wk] & p);
          for (Bitboard b = StepAttacksBB[B_KING][bk]; b;) {
            const int res = result_after(wk, p, pop_lsb(&b), WHITE);
            if (res >= 0) worst = std::min(worst, res);
          }
          const bool won = !takes && worst == 1;
          ASSERT_EQ(Bitbases::probe(wk, p, bk, BLACK), won) << wk << " " << p << " " << bk;
          wins += won;
        }
    }
  EXPECT_GT(wins, 10000);
}

TEST(Psqt, ValuesAndSymmetry) {
  EXPECT_EQ(PSQT::psq[W_KNIGHT][SQ_D4], make_score(800, 870));
  EXPECT_EQ(PSQT::psq[W_PAWN][SQ_A2], make_score(172, 255));
  EXPECT_EQ(PSQT::psq[B_KNIGHT][SQ_D5], make_score(-800, -870));
  EXPECT_EQ(PSQT::psq[W_ROOK][SQ_A1], -PSQT::psq[B_ROOK][SQ_A8]);
  EXPECT_EQ(PSQT::psq[W_QUEEN][SQ_D1], -PSQT::psq[B_QUEEN][SQ_D8]);
  EXPECT_EQ(PSQT::psq[W_KING][SQ_B1], PSQT::psq[W_KING][SQ_G1]);
  EXPECT_EQ(PieceValue[MG][B_KNIGHT], PieceValue[MG][W_KNIGHT]);
  EXPECT_EQ(PieceValue[EG][B_QUEEN], QueenValueEg);
  EXPECT_EQ(PieceValue[MG][NO_PIECE], VALUE_ZERO);
  for (Square s = SQ_A1; s <= SQ_H8; ++s) EXPECT_EQ(PSQT::psq[NO_PIECE][s], SCORE_ZERO);
}

}  // namespace
