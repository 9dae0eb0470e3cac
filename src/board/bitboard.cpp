// Construction of the bitboard tables: masks, step attacks, the attack
// blocks of the sliders under their fixed magic multipliers, and the
// square-pair tables.
#include "board/bitboard.h"

#include <algorithm>

#include "board/magics.h"

std::uint8_t PopCnt16[1 << 16];
int SquareDistance[SQUARE_NB][SQUARE_NB];

Bitboard SquareBB[SQUARE_NB];
Bitboard FileBB[FILE_NB];
Bitboard RankBB[RANK_NB];
Bitboard AdjacentFilesBB[FILE_NB];
Bitboard InFrontBB[COLOR_NB][RANK_NB];
Bitboard ForwardBB[COLOR_NB][SQUARE_NB];
Bitboard PawnAttackSpan[COLOR_NB][SQUARE_NB];
Bitboard PassedPawnMask[COLOR_NB][SQUARE_NB];
Bitboard DistanceRingBB[SQUARE_NB][8];
Bitboard StepAttacksBB[PIECE_NB][SQUARE_NB];
Bitboard PseudoAttacks[PIECE_TYPE_NB][SQUARE_NB];
Bitboard LineBB[SQUARE_NB][SQUARE_NB];
Bitboard BetweenBB[SQUARE_NB][SQUARE_NB];

Bitboard RookMasks[SQUARE_NB];
Bitboard RookMagics[SQUARE_NB];
Bitboard* RookAttacks[SQUARE_NB];
unsigned RookShifts[SQUARE_NB];

Bitboard BishopMasks[SQUARE_NB];
Bitboard BishopMagics[SQUARE_NB];
Bitboard* BishopAttacks[SQUARE_NB];
unsigned BishopShifts[SQUARE_NB];

Bitboard RookTable[0x19000];
Bitboard BishopTable[0x1480];

namespace {

// The squares from s (not included) to the board's edge in direction d.
Bitboard ray(Square s, Direction d) {
  Bitboard r = 0;
  for (Square t = s + d; is_ok(t) && distance(t, t - d) == 1; t += d)
    r |= t;
  return r;
}

// The attack of a slider whose four rays are given, through `occupied`: each ray ends at
// its nearest blocker, the lowest square of a ray that goes up the square numbering
// (positive direction), the highest of one that goes down.
Bitboard ray_attack(const Bitboard rays[4], const Direction dirs[4], Bitboard occupied) {
  Bitboard attack = 0;
  for (int i = 0; i < 4; ++i) {
    const Bitboard blockers = rays[i] & occupied;
    if (!blockers)
      attack |= rays[i];
    else if (dirs[i] > 0)
      attack |= rays[i] & ((SquareBB[lsb(blockers)] << 1) - 1);
    else
      attack |= rays[i] & ~(SquareBB[msb(blockers)] - 1);
  }
  return attack;
}

// Fills the masks, shifts and multipliers of one slider kind and, for every
// subset of each mask, the attack entry its multiplier selects.
void init_magics(PieceType pt, const Bitboard magicNumbers[], Bitboard table[], Bitboard* attacks[],
                 Bitboard magics[], Bitboard masks[], unsigned shifts[]) {
  static const Direction RookDirs[] = {DELTA_N, DELTA_E, DELTA_S, DELTA_W};
  static const Direction BishopDirs[] = {DELTA_NE, DELTA_SE, DELTA_SW, DELTA_NW};
  const Direction* dirs = pt == ROOK ? RookDirs : BishopDirs;
  attacks[SQ_A1] = table;
  for (Square s = SQ_A1; s <= SQ_H8; ++s) {
    Bitboard rays[4];
    for (int i = 0; i < 4; ++i)
      rays[i] = ray(s, dirs[i]);
    const Bitboard edges = ((Rank1BB | Rank8BB) & ~rank_bb(s)) | ((FileABB | FileHBB) & ~file_bb(s));
    masks[s] = (rays[0] | rays[1] | rays[2] | rays[3]) & ~edges;
    shifts[s] = unsigned(64 - popcount(masks[s]));
    magics[s] = magicNumbers[s];

    // Every subset of the mask, by the carry-rippler trick.
    Bitboard b = 0;
    do {
      attacks[s][magic_index(b, masks[s], magics[s], shifts[s])] = ray_attack(rays, dirs, b);
      b = (b - masks[s]) & masks[s];
    } while (b);
    if (s < SQ_H8) attacks[s + 1] = attacks[s] + (std::size_t(1) << popcount(masks[s]));
  }
}

}  // namespace

namespace Bitboards {

Bitboard sliding_attack(PieceType pt, Square sq, Bitboard occupied) {
  static const Direction RookDeltas[] = {DELTA_N, DELTA_E, DELTA_S, DELTA_W};
  static const Direction BishopDeltas[] = {DELTA_NE, DELTA_SE, DELTA_SW, DELTA_NW};
  const Direction* deltas = pt == ROOK ? RookDeltas : BishopDeltas;
  Bitboard attack = 0;
  for (int i = 0; i < 4; ++i)
    for (Square s = sq + deltas[i]; is_ok(s) && distance(s, s - deltas[i]) == 1; s += deltas[i]) {
      attack |= s;
      if (occupied & s) break;
    }
  return attack;
}

void init() {
  // i has the bits of i / 2 and its lowest bit.
  for (unsigned i = 1; i < (1 << 16); ++i)
    PopCnt16[i] = std::uint8_t(PopCnt16[i >> 1] + (i & 1));

  for (Square s = SQ_A1; s <= SQ_H8; ++s) SquareBB[s] = 1ULL << s;

  for (File f = FILE_A; f <= FILE_H; ++f) FileBB[f] = FileABB << f;
  for (Rank r = RANK_1; r <= RANK_8; ++r) RankBB[r] = Rank1BB << (8 * r);
  for (File f = FILE_A; f <= FILE_H; ++f)
    AdjacentFilesBB[f] = (f > FILE_A ? FileBB[f - 1] : 0) | (f < FILE_H ? FileBB[f + 1] : 0);

  for (Rank r = RANK_1; r < RANK_8; ++r)
    InFrontBB[WHITE][r] = ~(InFrontBB[BLACK][r + 1] = InFrontBB[BLACK][r] | RankBB[r]);

  for (Color c = WHITE; c <= BLACK; ++c)
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
      ForwardBB[c][s] = InFrontBB[c][rank_of(s)] & FileBB[file_of(s)];
      PawnAttackSpan[c][s] = InFrontBB[c][rank_of(s)] & AdjacentFilesBB[file_of(s)];
      PassedPawnMask[c][s] = ForwardBB[c][s] | PawnAttackSpan[c][s];
    }

  for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1)
    for (Square s2 = SQ_A1; s2 <= SQ_H8; ++s2)
      if (s1 != s2) {
        SquareDistance[s1][s2] = std::max(file_distance(s1, s2), rank_distance(s1, s2));
        DistanceRingBB[s1][SquareDistance[s1][s2] - 1] |= s2;
      }

  const int steps[][8] = {{}, {7, 9}, {6, 10, 15, 17, -6, -10, -15, -17}, {}, {}, {},
                          {1, 7, 8, 9, -1, -7, -8, -9}};
  for (Color c = WHITE; c <= BLACK; ++c)
    for (PieceType pt : {PAWN, KNIGHT, KING})
      for (Square s = SQ_A1; s <= SQ_H8; ++s)
        for (int step : steps[pt]) {
          const Square to = Square(s + (c == BLACK && pt == PAWN ? -step : step));
          if (step && is_ok(to) && distance(s, to) < 3) StepAttacksBB[make_piece(c, pt)][s] |= to;
        }

  init_magics(ROOK, RookMagicNumbers, RookTable, RookAttacks, RookMagics, RookMasks, RookShifts);
  init_magics(BISHOP, BishopMagicNumbers, BishopTable, BishopAttacks, BishopMagics, BishopMasks, BishopShifts);

  for (Square s1 = SQ_A1; s1 <= SQ_H8; ++s1) {
    PseudoAttacks[BISHOP][s1] = attacks_bb<BISHOP>(s1, 0);
    PseudoAttacks[ROOK][s1] = attacks_bb<ROOK>(s1, 0);
    PseudoAttacks[QUEEN][s1] = PseudoAttacks[BISHOP][s1] | PseudoAttacks[ROOK][s1];

    for (Piece pc : {W_BISHOP, W_ROOK})
      for (Square s2 = SQ_A1; s2 <= SQ_H8; ++s2) {
        if (!(PseudoAttacks[type_of(pc)][s1] & s2)) continue;
        LineBB[s1][s2] = (attacks_bb(pc, s1, 0) & attacks_bb(pc, s2, 0)) | s1 | s2;
        BetweenBB[s1][s2] = attacks_bb(pc, s1, SquareBB[s2]) & attacks_bb(pc, s2, SquareBB[s1]);
      }
  }
}

}  // namespace Bitboards
