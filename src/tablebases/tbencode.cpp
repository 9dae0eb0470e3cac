// Building the index-encoding tables from their definitions.
#include "tablebases/tbencode.h"

#include <cstdlib>

namespace Tablebases {

int MapB1H1H7[64];
int MapA1D1D4[64];
int MapKK[10][64];
std::uint64_t Binomial[6][64];
int MapPawns[64];
std::uint64_t LeadPawnIdx[5][64];
std::uint64_t LeadPawnsSize[5][4];

namespace {

// The ten triangle squares in the order of their MapA1D1D4 codes.
constexpr int Triangle[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};  // b1 c1 d1 c2 d2 d3 a1 b2 c3 d4

// True when a and b are the same square or neighbours.
bool touching(int a, int b) {
  return std::abs((a >> 3) - (b >> 3)) <= 1 && std::abs((a & 7) - (b & 7)) <= 1;
}

// Numbers the king pairs: first king on a triangle square, second anywhere it may
// stand; with the first on the diagonal the second keeps below it, and the pairs
// with both on the diagonal come last.
void init_king_pairs() {
  int code = 0;
  int diagonalPairs[10 * 8][2];
  int collected = 0;
  for (int t = 0; t < 10; ++t) {
    int s1 = Triangle[t];
    for (int s2 = 0; s2 < 64; ++s2) {
      MapKK[t][s2] = 0;
      if (touching(s1, s2)) continue;
      if (on_diagonal(s1) && above_diagonal(s2)) continue;
      if (on_diagonal(s1) && on_diagonal(s2)) {
        diagonalPairs[collected][0] = t;
        diagonalPairs[collected++][1] = s2;
        continue;
      }
      MapKK[t][s2] = code++;
    }
  }
  for (int i = 0; i < collected; ++i) MapKK[diagonalPairs[i][0]][diagonalPairs[i][1]] = code++;
}

}  // namespace

// Fills the encoding tables.
void init_encoding() {
  int code = 0;
  for (int s = 0; s < 64; ++s) {
    MapB1H1H7[s] = (s >> 3) < (s & 7) ? code++ : 0;
    MapA1D1D4[s] = 0;
  }
  for (int t = 0; t < 10; ++t) MapA1D1D4[Triangle[t]] = t;

  init_king_pairs();

  for (int n = 0; n < 64; ++n)
    for (int k = 0; k < 6; ++k)
      Binomial[k][n] = k == 0 ? 1 : n == 0 ? 0 : Binomial[k - 1][n - 1] + Binomial[k][n - 1];

  for (int s = 0; s < 64; ++s) MapPawns[s] = 0;
  int next = 47;
  for (int f = 0; f < 4; ++f)
    for (int r = 1; r <= 6; ++r) {
      MapPawns[r * 8 + f] = next--;
      MapPawns[r * 8 + 7 - f] = next--;
    }

  for (int n = 1; n <= 4; ++n)
    for (int f = 0; f < 4; ++f) {
      std::uint64_t idx = 0;
      for (int r = 1; r <= 6; ++r) {
        int sq = r * 8 + f;
        LeadPawnIdx[n][sq] = idx;
        idx += Binomial[n - 1][MapPawns[sq]];
      }
      LeadPawnsSize[n][f] = idx;
    }
}

}  // namespace Tablebases
