// Piece values and the piece-square bonus tables. The bonuses are given for
// white from its first rank up, folded onto files a-d (each table is
// symmetric between king side and queen side); black entries are mirrored.
#include "eval/psqt.h"

#include <algorithm>

// Only the white half is written out here. The king and the entries past it start at zero, so a
// king carries no material, and the black half stays zero until PSQT::init copies it. The array is
// therefore not const.
Value PieceValue[PHASE_NB][PIECE_NB] = {
    {VALUE_ZERO, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg},
    {VALUE_ZERO, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg}};

namespace PSQT {

// Shorthand for the table below only; it is undefined again right after it.
#define S(mg, eg) make_score(mg, eg)

// Bonus[piece type][rank][file folded to a-d], middlegame and endgame.
const Score Bonus[][RANK_NB][4] = {
    {},
    {// Pawn
     {S(0, 0), S(0, 0), S(0, 0), S(0, 0)},
     {S(-16, 7), S(1, -4), S(7, 8), S(3, -2)},
     {S(-23, -4), S(-7, -5), S(19, 5), S(24, 4)},
     {S(-22, 3), S(-14, 3), S(20, -8), S(35, -3)},
     {S(-11, 8), S(0, 9), S(3, 7), S(21, -6)},
     {S(-11, 8), S(-13, -5), S(-6, 2), S(-2, 4)},
     {S(-9, 3), S(15, -9), S(-8, 1), S(-4, 18)},
     {S(0, 0), S(0, 0), S(0, 0), S(0, 0)}},
    {// Knight
     {S(-143, -97), S(-96, -82), S(-80, -46), S(-73, -14)},
     {S(-83, -69), S(-43, -55), S(-21, -17), S(-10, 9)},
     {S(-71, -50), S(-22, -39), S(0, -8), S(9, 28)},
     {S(-25, -41), S(18, -25), S(43, 7), S(47, 38)},
     {S(-26, -46), S(16, -25), S(38, 2), S(50, 41)},
     {S(-11, -55), S(37, -38), S(56, -8), S(71, 27)},
     {S(-62, -64), S(-17, -50), S(5, -24), S(14, 13)},
     {S(-195, -110), S(-66, -90), S(-42, -50), S(-29, -13)}},
    {// Bishop
     {S(-54, -68), S(-23, -40), S(-35, -46), S(-44, -28)},
     {S(-30, -43), S(10, -17), S(2, -23), S(-9, -5)},
     {S(-19, -32), S(17, -9), S(11, -13), S(1, 8)},
     {S(-21, -36), S(18, -13), S(11, -15), S(0, 7)},
     {S(-21, -36), S(14, -14), S(6, -17), S(-1, 3)},
     {S(-27, -35), S(6, -13), S(2, -10), S(-8, 1)},
     {S(-33, -44), S(7, -21), S(-4, -22), S(-12, -4)},
     {S(-45, -65), S(-21, -42), S(-29, -46), S(-39, -27)}},
    {// Rook
     {S(-25, 0), S(-16, 0), S(-16, 0), S(-9, 0)},
     {S(-21, 0), S(-8, 0), S(-3, 0), S(0, 0)},
     {S(-21, 0), S(-9, 0), S(-4, 0), S(2, 0)},
     {S(-22, 0), S(-6, 0), S(-1, 0), S(2, 0)},
     {S(-22, 0), S(-7, 0), S(0, 0), S(1, 0)},
     {S(-21, 0), S(-7, 0), S(0, 0), S(2, 0)},
     {S(-12, 0), S(4, 0), S(8, 0), S(12, 0)},
     {S(-23, 0), S(-15, 0), S(-11, 0), S(-5, 0)}},
    {// Queen
     {S(0, -70), S(-3, -57), S(-4, -41), S(-1, -29)},
     {S(-4, -58), S(6, -30), S(9, -21), S(8, -4)},
     {S(-2, -39), S(6, -17), S(9, -7), S(9, 5)},
     {S(-1, -29), S(8, -5), S(10, 9), S(7, 17)},
     {S(-3, -27), S(9, -5), S(8, 10), S(7, 23)},
     {S(-2, -40), S(6, -16), S(8, -11), S(10, 3)},
     {S(-2, -54), S(7, -30), S(7, -21), S(6, -7)},
     {S(-1, -75), S(-4, -54), S(-1, -44), S(0, -30)}},
    {// King
     {S(291, 28), S(344, 76), S(294, 103), S(219, 112)},
     {S(289, 70), S(329, 119), S(263, 170), S(205, 159)},
     {S(226, 109), S(271, 164), S(202, 195), S(136, 191)},
     {S(204, 131), S(212, 194), S(175, 194), S(137, 204)},
     {S(177, 132), S(205, 187), S(143, 224), S(94, 227)},
     {S(147, 118), S(188, 178), S(113, 199), S(70, 197)},
     {S(116, 72), S(158, 121), S(93, 142), S(48, 161)},
     {S(94, 30), S(120, 76), S(78, 101), S(31, 111)}}};

#undef S

// Scores are from white's point of view: black entries are negated, so a plain sum over all pieces
// gives white minus black.
Score psq[PIECE_NB][SQUARE_NB];

// Must run before psq is summed or black piece values are read, as in the capture scoring of the
// move picker. Running it again gives the same result, since it only reads the white values.
void init() {
  for (PieceType pt = PAWN; pt <= KING; ++pt) {
    const Piece w = make_piece(WHITE, pt), b = make_piece(BLACK, pt);
    // Copied with the same sign, unlike psq: a piece value is a magnitude whichever side owns the
    // piece.
    PieceValue[MG][b] = PieceValue[MG][w];
    PieceValue[EG][b] = PieceValue[EG][w];

    const Score v = make_score(PieceValue[MG][w], PieceValue[EG][w]);
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
      // Distance to the nearer edge file, always 0 to 3: file g (6) gives min(6, 1) = 1, the
      // column of file b.
      const File f = std::min(file_of(s), File(FILE_H - file_of(s)));
      // A white knight on g1 reads rank 0, column 1, so it gets the knight value plus S(-96, -82).
      psq[w][s] = v + Bonus[pt][rank_of(s)][f];
      // A white pawn on d4 has bonus S(35, -3), so a black pawn on d5 gets -(PawnValueMg + 35) and
      // -(PawnValueEg - 3).
      psq[b][flip_rank(s)] = -psq[w][s];
    }
  }
}

}  // namespace PSQT
