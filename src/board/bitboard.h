// Bitboards (64-bit square sets) and the attack tables built from them:
// square, file, rank and pawn-span masks, step attacks of pawns, knights and
// kings, magic-multiplication sliding attacks, and the line and between
// tables of square pairs. Bitboards::init fills everything once at start-up
// (the magic multipliers are fixed numbers, see board/magics.h); afterwards
// the tables are read-only and shared by all threads.
#ifndef VELTRANE_BOARD_BITBOARD_H
#define VELTRANE_BOARD_BITBOARD_H

#include "board/types.h"

namespace Bitboards {

// Fills every table below, in a fixed order.
void init();

// Attacks of a rook or bishop on s along its four rays, each ray stopping at
// the first square of occupied: the slow reference the lookups are built from.
Bitboard sliding_attack(PieceType pt, Square s, Bitboard occupied);

}  // namespace Bitboards

constexpr Bitboard FileABB = 0x0101010101010101ULL;
constexpr Bitboard FileBBB = FileABB << 1;
constexpr Bitboard FileCBB = FileABB << 2;
constexpr Bitboard FileDBB = FileABB << 3;
constexpr Bitboard FileEBB = FileABB << 4;
constexpr Bitboard FileFBB = FileABB << 5;
constexpr Bitboard FileGBB = FileABB << 6;
constexpr Bitboard FileHBB = FileABB << 7;

constexpr Bitboard Rank1BB = 0xFF;
constexpr Bitboard Rank2BB = Rank1BB << (8 * 1);
constexpr Bitboard Rank3BB = Rank1BB << (8 * 2);
constexpr Bitboard Rank4BB = Rank1BB << (8 * 3);
constexpr Bitboard Rank5BB = Rank1BB << (8 * 4);
constexpr Bitboard Rank6BB = Rank1BB << (8 * 5);
constexpr Bitboard Rank7BB = Rank1BB << (8 * 6);
constexpr Bitboard Rank8BB = Rank1BB << (8 * 7);

extern std::uint8_t PopCnt16[1 << 16];
extern int SquareDistance[SQUARE_NB][SQUARE_NB];

extern Bitboard SquareBB[SQUARE_NB];
extern Bitboard FileBB[FILE_NB];
extern Bitboard RankBB[RANK_NB];
extern Bitboard AdjacentFilesBB[FILE_NB];
extern Bitboard InFrontBB[COLOR_NB][RANK_NB];
extern Bitboard ForwardBB[COLOR_NB][SQUARE_NB];
extern Bitboard PawnAttackSpan[COLOR_NB][SQUARE_NB];
extern Bitboard PassedPawnMask[COLOR_NB][SQUARE_NB];
extern Bitboard DistanceRingBB[SQUARE_NB][8];
extern Bitboard StepAttacksBB[PIECE_NB][SQUARE_NB];
extern Bitboard PseudoAttacks[PIECE_TYPE_NB][SQUARE_NB];
extern Bitboard LineBB[SQUARE_NB][SQUARE_NB];
extern Bitboard BetweenBB[SQUARE_NB][SQUARE_NB];

extern Bitboard RookMasks[SQUARE_NB];
extern Bitboard RookMagics[SQUARE_NB];
extern Bitboard* RookAttacks[SQUARE_NB];
extern unsigned RookShifts[SQUARE_NB];

extern Bitboard BishopMasks[SQUARE_NB];
extern Bitboard BishopMagics[SQUARE_NB];
extern Bitboard* BishopAttacks[SQUARE_NB];
extern unsigned BishopShifts[SQUARE_NB];

extern Bitboard RookTable[0x19000];
extern Bitboard BishopTable[0x1480];

// Set operations between a bitboard and a square.
inline Bitboard operator&(Bitboard b, Square s) { return b & SquareBB[s]; }
inline Bitboard operator|(Bitboard b, Square s) { return b | SquareBB[s]; }
inline Bitboard operator^(Bitboard b, Square s) { return b ^ SquareBB[s]; }
inline Bitboard& operator|=(Bitboard& b, Square s) { return b |= SquareBB[s]; }
inline Bitboard& operator^=(Bitboard& b, Square s) { return b ^= SquareBB[s]; }

// A square on the left of a set operation is almost always a mistake for SquareBB[s].
Bitboard operator&(Square s, Bitboard b) = delete;
Bitboard operator|(Square s, Bitboard b) = delete;
Bitboard operator^(Square s, Bitboard b) = delete;

// True if the set holds two or more squares.
constexpr bool more_than_one(Bitboard b) { return b & (b - 1); }

// The set moved one step in direction D; diagonal steps never wrap.
template <Direction D> constexpr Bitboard shift(Bitboard b) {
  return D == DELTA_N    ? b << 8
         : D == DELTA_S  ? b >> 8
         : D == DELTA_NE ? (b & ~FileHBB) << 9
         : D == DELTA_SE ? (b & ~FileHBB) >> 7
         : D == DELTA_NW ? (b & ~FileABB) << 7
         : D == DELTA_SW ? (b & ~FileABB) >> 9
                         : 0;
}

inline Bitboard rank_bb(Rank r) { return RankBB[r]; }
inline Bitboard rank_bb(Square s) { return RankBB[rank_of(s)]; }
inline Bitboard file_bb(File f) { return FileBB[f]; }
inline Bitboard file_bb(Square s) { return FileBB[file_of(s)]; }

// The files next to file f.
inline Bitboard adjacent_files_bb(File f) { return AdjacentFilesBB[f]; }

// The squares strictly between s1 and s2 on a common line, else empty.
inline Bitboard between_bb(Square s1, Square s2) { return BetweenBB[s1][s2]; }

// The whole line through s1 and s2, else empty.
inline Bitboard line_bb(Square s1, Square s2) { return LineBB[s1][s2]; }

// All squares on ranks ahead of rank r, seen from colour c.
inline Bitboard in_front_bb(Color c, Rank r) { return InFrontBB[c][r]; }

// The squares ahead of s on its file, seen from colour c.
inline Bitboard forward_bb(Color c, Square s) { return ForwardBB[c][s]; }

// The squares a pawn of colour c on s may attack while advancing.
inline Bitboard pawn_attack_span(Color c, Square s) { return PawnAttackSpan[c][s]; }

// The squares that must hold no enemy pawn for a pawn of colour c on s to be passed.
inline Bitboard passed_pawn_mask(Color c, Square s) { return PassedPawnMask[c][s]; }

// True if s3 lies on the line through s1 and s2.
inline bool aligned(Square s1, Square s2, Square s3) { return LineBB[s1][s2] & s3; }

inline int distance(Square x, Square y) { return SquareDistance[x][y]; }
inline int file_distance(Square x, Square y) {
  int d = file_of(x) - file_of(y);
  return d < 0 ? -d : d;
}
inline int rank_distance(Square x, Square y) {
  int d = rank_of(x) - rank_of(y);
  return d < 0 ? -d : d;
}

// Index into the magic block of a square.
inline unsigned magic_index(Bitboard occ, Bitboard mask, Bitboard magic, unsigned shift) {
  return unsigned(((occ & mask) * magic) >> shift);
}

// Attacks of a piece of type Pt on s with occupancy occ (sliders by magic lookup).
template <PieceType Pt> inline Bitboard attacks_bb(Square s, Bitboard occ) {
  if (Pt == ROOK)
    return RookAttacks[s][magic_index(occ, RookMasks[s], RookMagics[s], RookShifts[s])];
  if (Pt == BISHOP)
    return BishopAttacks[s][magic_index(occ, BishopMasks[s], BishopMagics[s], BishopShifts[s])];
  if (Pt == QUEEN)
    return attacks_bb<ROOK>(s, occ) | attacks_bb<BISHOP>(s, occ);
  return StepAttacksBB[make_piece(WHITE, Pt)][s];
}

// Attacks of a coloured piece on s with occupancy occ.
inline Bitboard attacks_bb(Piece pc, Square s, Bitboard occ) {
  switch (type_of(pc)) {
    case BISHOP: return attacks_bb<BISHOP>(s, occ);
    case ROOK: return attacks_bb<ROOK>(s, occ);
    case QUEEN: return attacks_bb<QUEEN>(s, occ);
    default: return StepAttacksBB[pc][s];
  }
}

// Number of set bits, summed from four 16-bit table lookups.
inline int popcount(Bitboard b) {
  return PopCnt16[b & 0xFFFF] + PopCnt16[(b >> 16) & 0xFFFF] + PopCnt16[(b >> 32) & 0xFFFF] +
         PopCnt16[b >> 48];
}

// Lowest set square; b must not be empty.
inline Square lsb(Bitboard b) { return Square(__builtin_ctzll(b)); }

// Highest set square; b must not be empty.
inline Square msb(Bitboard b) { return Square(63 ^ __builtin_clzll(b)); }

// Returns the lowest square and clears it from b.
inline Square pop_lsb(Bitboard* b) {
  const Square s = lsb(*b);
  *b &= *b - 1;
  return s;
}

// The most advanced square for colour c.
inline Square frontmost_sq(Color c, Bitboard b) { return c == WHITE ? msb(b) : lsb(b); }

// The least advanced square for colour c.
inline Square backmost_sq(Color c, Bitboard b) { return c == WHITE ? lsb(b) : msb(b); }

#endif
