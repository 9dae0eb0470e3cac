// Pawn structure entries: structure score, passed pawns, files and square colours,
// and the king shelter with its cache keyed by king square and castling rights.
#include <gtest/gtest.h>

#include "eval/pawns.h"
#include "eval_env.h"

using EvalTest::Pos;

namespace {

constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

Bitboard squares(std::initializer_list<Square> sqs) {
  Bitboard b = 0;
  for (Square s : sqs) b |= s;
  return b;
}

TEST(Pawns, StartPosition) {
  Pos p("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const Pawns::Entry* e = Pawns::probe(p.pos);
  EXPECT_EQ(e->pawns_score(), SCORE_ZERO);
  EXPECT_EQ(e->open_files(), 0);
  EXPECT_EQ(e->pawn_asymmetry(), 0);
  for (Color c : { WHITE, BLACK }) {
    EXPECT_EQ(e->semiopenFiles[c], 0);
    EXPECT_EQ(e->pawnsOnSquares[c][0], 4);
    EXPECT_EQ(e->pawnsOnSquares[c][1], 4);
    EXPECT_EQ(e->passed_pawns(c), 0u);
  }
  EXPECT_EQ(e->pawn_attacks(WHITE), Rank3BB);
  EXPECT_EQ(e->pawn_attacks_span(BLACK), Rank6BB | Rank5BB | Rank4BB | Rank3BB | Rank2BB | Rank1BB);
}

TEST(Pawns, StructureScoresAndPassedPawns) {
  struct Case { const char* fen; Score score; Bitboard whitePassed; };
  const Case cases[] = {
    // Isolated and unopposed, and passed.
    { "4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", -S(45, 40), squares({ SQ_D4 }) },
    // A phalanx without supporters: connected but unsupported, twice.
    { "4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1", (S(42, 26) - S(17, 8)) * 2, squares({ SQ_D4, SQ_E4 }) },
    // Doubled: the rear pawn of two adjacent ones; only the front one is passed.
    { "4k3/8/8/8/8/3P4/3P4/4K3 w - - 0 1", -S(45, 40) * 2 - S(18, 38), squares({ SQ_D3 }) },
    { "4k3/8/8/8/3P4/8/3P4/4K3 w - - 0 1", -S(45, 40) * 2, squares({ SQ_D4 }) },
    // A lever on the fifth rank against an isolated black pawn.
    { "4k3/8/3p4/4P3/8/8/8/4K3 w - - 0 1", S(17, 16), 0 },
    // e3 is backward (d5 controls e4's neighbour square), d4 is supported and opposed,
    // the black pawn is isolated and opposed.
    { "4k3/8/8/3p4/3P4/4P3/8/4K3 w - - 0 1", -S(56, 33) + S(6, 3) + S(30, 27), 0 },
  };
  for (const Case& c : cases) {
    Pos p(c.fen);
    const Pawns::Entry* e = Pawns::probe(p.pos);
    EXPECT_EQ(mg_value(e->pawns_score()), mg_value(c.score)) << c.fen;
    EXPECT_EQ(eg_value(e->pawns_score()), eg_value(c.score)) << c.fen;
    EXPECT_EQ(e->passed_pawns(WHITE), c.whitePassed) << c.fen;
  }
}

TEST(Pawns, FilesAndSquareColours) {
  Pos p("4k3/p7/8/8/3P4/8/8/4K3 w - - 0 1");
  const Pawns::Entry* e = Pawns::probe(p.pos);
  EXPECT_EQ(e->semiopenFiles[WHITE], 0xF7);
  EXPECT_EQ(e->semiopenFiles[BLACK], 0xFE);
  EXPECT_EQ(e->pawn_asymmetry(), 2);
  EXPECT_EQ(e->open_files(), 6);
  EXPECT_EQ(e->pawnsOnSquares[WHITE][1], 1);  // d4 is dark
  EXPECT_EQ(e->pawnsOnSquares[BLACK][1], 1);  // a7 is dark too
  EXPECT_TRUE(e->semiopen_side(WHITE, FILE_E, true));    // files a to c hold no white pawn
  EXPECT_FALSE(e->semiopen_side(BLACK, FILE_B, true));   // file a holds the black pawn
  EXPECT_FALSE(e->semiopen_side(WHITE, FILE_H, false));  // nothing right of h
}

TEST(Pawns, KingShelterAndStorm) {
  // King h1 behind f2, g2, h2, no enemy pawns, no castling rights:
  // 258 - (1 + 23) - (4 + 31) - (20 + 22) = 157, nearest own pawn at distance 1.
  Pos p("4k3/8/8/8/8/8/5PPP/7K w - - 0 1");
  Pawns::Entry* e = Pawns::probe(p.pos);
  EXPECT_EQ(e->king_safety<WHITE>(p.pos, SQ_H1), S(157, -16));

  // A side without pawns gets no distance penalty.
  EXPECT_EQ(eg_value(e->king_safety<BLACK>(p.pos, SQ_E8)), 0);

  // The enemy pawn right in front of the black king on g7 (blocked by the king,
  // ShelterWeakness[1][0] 116 + StormDanger[3][1][2] 144); f7 and h7 on relative
  // rank 2 face no white pawn (1 + 23, 20 + 22). With the king on g8 instead, g6 is
  // an ordinary storm on a file without own pawn (116 + StormDanger[0][1][2] 143).
  Pos q("8/5pkp/6P1/8/8/8/8/6K1 w - - 0 1");
  Pawns::Entry* f = Pawns::probe(q.pos);
  EXPECT_EQ(mg_value(f->king_safety<BLACK>(q.pos, SQ_G7)), 258 - (116 + 144) - (1 + 23) - (20 + 22));
  EXPECT_EQ(mg_value(f->king_safety<BLACK>(q.pos, SQ_G8)), 258 - (116 + 143) - (1 + 23) - (20 + 22));
}

TEST(Pawns, KingSafetyCacheFollowsCastlingRights) {
  // The same pawns, hence the same entry; only the castling rights differ. Each value
  // must equal the one computed in a fresh entry on another thread.
  const char* withRights = "r3k2r/pppppppp/8/8/8/8/PPPPP3/R3K2R w KQkq - 0 1";
  const char* without = "r3k2r/pppppppp/8/8/8/8/PPPPP3/R3K2R w kq - 0 1";
  Pos a(withRights, 0), b(without, 0), freshA(withRights, 1), freshB(without, 2);

  Pawns::Entry* e = Pawns::probe(a.pos);
  const Score first = e->king_safety<WHITE>(a.pos, SQ_E1);
  ASSERT_EQ(Pawns::probe(b.pos), e);
  const Score second = e->king_safety<WHITE>(b.pos, SQ_E1);
  EXPECT_EQ(first, Pawns::probe(freshA.pos)->king_safety<WHITE>(freshA.pos, SQ_E1));
  EXPECT_EQ(second, Pawns::probe(freshB.pos)->king_safety<WHITE>(freshB.pos, SQ_E1));
  // Queen-side castling keeps the shelter of c1, which is better than e1 here.
  EXPECT_GT(mg_value(first), mg_value(second));
  EXPECT_EQ(e->king_safety<WHITE>(a.pos, SQ_E1), first);
}

}  // namespace
