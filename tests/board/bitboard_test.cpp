// Bitboard tables and the magic attack lookup: known masks and attack sets,
// the multipliers the deterministic search must find, and every slider
// lookup against a plain ray walk.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/prng.h"

namespace {

Bitboard bb(std::initializer_list<Square> squares) {
  Bitboard b = 0;
  for (Square s : squares) b |= s;
  return b;
}

// Attacks along the given directions, walked one square at a time.
Bitboard walk(Square from, Bitboard occ, std::initializer_list<std::pair<int, int>> dirs) {
  Bitboard b = 0;
  for (auto [df, dr] : dirs)
    for (int f = file_of(from) + df, r = rank_of(from) + dr; f >= 0 && f < 8 && r >= 0 && r < 8;
         f += df, r += dr) {
      // The square is added before the occupancy test, so the first occupied square on a ray
      // belongs to the set and nothing beyond it does. The walk starts one step away, so a bit on
      // the from square has no effect.
      b |= make_square(File(f), Rank(r));
      if (occ & make_square(File(f), Rank(r))) break;
    }
  return b;
}

TEST(Bitboard, PopcountAndScans) {
  EXPECT_EQ(popcount(0), 0);
  EXPECT_EQ(popcount(~0ULL), 64);
  EXPECT_EQ(PopCnt16[0xFFFF], 16);
  EXPECT_EQ(popcount(0x8000000100000001ULL), 3);
  EXPECT_EQ(lsb(bb({SQ_C3, SQ_H8})), SQ_C3);
  EXPECT_EQ(msb(bb({SQ_C3, SQ_H8})), SQ_H8);
  // For Black the front is the lowest rank, so C3 wins over H8.
  EXPECT_EQ(frontmost_sq(BLACK, bb({SQ_C3, SQ_H8})), SQ_C3);
  Bitboard b = bb({SQ_B2, SQ_G5});
  EXPECT_EQ(pop_lsb(&b), SQ_B2);
  EXPECT_EQ(b, bb({SQ_G5}));
}

TEST(Bitboard, ShiftsNeverWrap) {
  // H4 has no square to its north-east and must vanish instead of reappearing on the a-file; only
  // A4 moves, to B5.
  EXPECT_EQ(shift<DELTA_NE>(bb({SQ_H4, SQ_A4})), bb({SQ_B5}));
  EXPECT_EQ(shift<DELTA_NW>(bb({SQ_H4, SQ_A4})), bb({SQ_G5}));
  EXPECT_EQ(shift<DELTA_SE>(bb({SQ_H4, SQ_A1})), 0u);
  EXPECT_EQ(shift<DELTA_SW>(bb({SQ_A4, SQ_B4})), bb({SQ_A3}));
  EXPECT_EQ(shift<DELTA_N>(bb({SQ_E8, SQ_E2})), bb({SQ_E3}));
}

TEST(Bitboard, TablesAtTheirEdges) {
  EXPECT_EQ(StepAttacksBB[W_PAWN][SQ_H2], bb({SQ_G3}));
  EXPECT_EQ(StepAttacksBB[B_PAWN][SQ_A7], bb({SQ_B6}));
  EXPECT_EQ(StepAttacksBB[W_KNIGHT][SQ_A1], bb({SQ_B3, SQ_C2}));
  EXPECT_EQ(StepAttacksBB[B_KING][SQ_H8], bb({SQ_G8, SQ_G7, SQ_H7}));
  for (File f = FILE_A; f <= FILE_H; ++f) EXPECT_EQ(StepAttacksBB[W_PAWN][make_square(f, RANK_8)], 0u);

  // The end squares are left out, so adjacent squares give an empty set, just as unaligned ones
  // do.
  EXPECT_EQ(BetweenBB[SQ_A1][SQ_H8], bb({SQ_B2, SQ_C3, SQ_D4, SQ_E5, SQ_F6, SQ_G7}));
  EXPECT_EQ(BetweenBB[SQ_A1][SQ_B3], 0u);
  EXPECT_EQ(BetweenBB[SQ_A1][SQ_A2], 0u);
  // Unlike the between set, a line runs from edge to edge and includes both given squares.
  EXPECT_EQ(LineBB[SQ_C3][SQ_E5], bb({SQ_A1, SQ_B2, SQ_C3, SQ_D4, SQ_E5, SQ_F6, SQ_G7, SQ_H8}));
  EXPECT_EQ(LineBB[SQ_A1][SQ_A1], 0u);
  EXPECT_EQ(LineBB[SQ_B1][SQ_C3], 0u);

  // The ring index is the distance minus one: index 0 holds the neighbours, and index 7 would mean
  // distance 8, which no two squares have.
  EXPECT_EQ(DistanceRingBB[SQ_A1][0], bb({SQ_A2, SQ_B1, SQ_B2}));
  for (Square s = SQ_A1; s <= SQ_H8; ++s) EXPECT_EQ(DistanceRingBB[s][7], 0u);
  EXPECT_EQ(distance(SQ_A1, SQ_H7), 7);

  EXPECT_EQ(InFrontBB[WHITE][RANK_8], 0u);
  EXPECT_EQ(InFrontBB[BLACK][RANK_1], 0u);
  EXPECT_EQ(PassedPawnMask[WHITE][SQ_E4], (FileDBB | FileEBB | FileFBB) & (Rank5BB | Rank6BB | Rank7BB | Rank8BB));
  EXPECT_EQ(AdjacentFilesBB[FILE_A], FileBBB);
}

TEST(Bitboard, MasksAndMagicsOfTheDeterministicSearch) {
  EXPECT_EQ(RookMasks[SQ_A1], 0x000101010101017EULL);
  // The mask holds A2 to A7 and B1 to G1, 12 squares without the far edges, and 64 - 12 = 52
  // leaves a 12-bit index.
  EXPECT_EQ(RookShifts[SQ_A1], 52u);
  EXPECT_EQ(BishopMasks[SQ_A1], 0x0040201008040200ULL);
  EXPECT_EQ(BishopShifts[SQ_A1], 58u);
  EXPECT_EQ(RookMagics[SQ_A1], 0x0A80004000801220ULL);
  EXPECT_EQ(RookMagics[SQ_E4], 0x0021000500080010ULL);
  EXPECT_EQ(RookShifts[SQ_E4], 54u);
  EXPECT_EQ(RookMagics[SQ_H8], 0x4048240043802106ULL);
  EXPECT_EQ(BishopMagics[SQ_A1], 0x40106000A1160020ULL);

  // The blocks fill the stores exactly.
  EXPECT_EQ(RookAttacks[SQ_H8] + (1 << popcount(RookMasks[SQ_H8])), RookTable + 0x19000);
  // The H8 mask has 6 squares, so its block takes 64 entries and must start at 0x1440 to end at
  // 0x1480.
  EXPECT_EQ(BishopAttacks[SQ_H8] + (1 << popcount(BishopMasks[SQ_H8])), BishopTable + 0x1480);

  // Replaying the generator: candidates tested per square until the stored
  // multiplier, summed over the board, give the known verification rounds.
  const int seeds[] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};
  auto rounds = [&](const Bitboard magics[], const Bitboard masks[]) {
    long total = 0;
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
      // A fresh generator for each square, seeded by its rank, keeps one square's count
      // independent of the others.
      PRNG rng{std::uint64_t(seeds[rank_of(s)])};
      Bitboard m;
      do {
        do m = rng.sparse_rand<Bitboard>();
        while (popcount((m * masks[s]) >> 56) < 6);
        // Candidates with fewer than 6 bits in the product's top byte are not counted, while the
        // matching one is. The stored multiplier is the only way out of the loop, so it must be
        // one that this seed produces.
        ++total;
      } while (m != magics[s]);
    }
    return total;
  };
  EXPECT_EQ(rounds(RookMagics, RookMasks), 158190);
  EXPECT_EQ(rounds(BishopMagics, BishopMasks), 46656);
}

TEST(Bitboard, SliderLookupsMatchRayWalks) {
  EXPECT_EQ(attacks_bb<ROOK>(SQ_A1, bb({SQ_A3, SQ_C1})), bb({SQ_A2, SQ_A3, SQ_B1, SQ_C1}));

  PRNG rng(7);
  for (Square s = SQ_A1; s <= SQ_H8; ++s)
    for (int i = 0; i < 200; ++i) {
      // Combining two random boards with AND leaves about a quarter of the squares occupied, so
      // rays of varied length occur. Edge squares and s itself may be set too, and the lookup must
      // still agree with the walk.
      const Bitboard occ = rng.rand<Bitboard>() & rng.rand<Bitboard>();
      EXPECT_EQ(attacks_bb<ROOK>(s, occ), walk(s, occ, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}));
      EXPECT_EQ(attacks_bb<BISHOP>(s, occ), walk(s, occ, {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}));
    }
}

}  // namespace
