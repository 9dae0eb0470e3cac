// The fixed tables that turn piece squares into a table index: the triangle and
// diagonal square numberings used without pawns, the numbering of king pairs,
// binomial coefficients, the pawn-square order and the per-file offsets of the
// leading pawns. Filled once by init_encoding and only read afterwards.
#ifndef VELTRANE_TABLEBASES_TBENCODE_H
#define VELTRANE_TABLEBASES_TBENCODE_H

#include <cstdint>

namespace Tablebases {

extern int MapB1H1H7[64];        // squares below the a1-h8 diagonal, 0 to 27
extern int MapA1D1D4[64];        // squares of the a1-d1-d4 triangle, 0 to 9
extern int MapKK[10][64];        // king pairs, 0 to 461
extern std::uint64_t Binomial[6][64];   // Binomial[k][n] = n choose k
extern int MapPawns[64];                // pawn squares, nearest the edge files highest
extern std::uint64_t LeadPawnIdx[5][64];   // offset of a leading pawn square
extern std::uint64_t LeadPawnsSize[5][4];  // leading-pawn index size per file a-d

constexpr int KKCount = 462;             // king pairs
constexpr int UniqueTripleCount = 31332;  // kings with one unique piece

// Fills the tables above; safe to call again.
void init_encoding();

// True when square s lies on the a1-h8 diagonal.
inline bool on_diagonal(int s) { return (s >> 3) == (s & 7); }
// True when square s lies above the a1-h8 diagonal (rank greater than file).
inline bool above_diagonal(int s) { return (s >> 3) > (s & 7); }

}  // namespace Tablebases

#endif
