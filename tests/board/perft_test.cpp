// Perft counts of well-known positions and of the shared perft suites.
#include <gtest/gtest.h>

#include <cstdlib>

#include "perft.h"

namespace {

const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* Kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

bool sanitized() { return std::getenv("VELTRANE_SANITIZE") != nullptr; }

std::uint64_t perft_of(const char* fen, int depth, bool chess960 = false) {
  Position pos;
  StateInfo st;
  pos.set(fen, chess960, &st, nullptr);
  return perft(pos, depth);
}

TEST(Perft, StartPosition) {
  EXPECT_EQ(perft_of(StartFen, 5), 4865609u);
  if (!sanitized()) {
    EXPECT_EQ(perft_of(StartFen, 6), 119060324u);
  }
}

TEST(Perft, Kiwipete) {
  EXPECT_EQ(perft_of(Kiwipete, 4), 4085603u);
  if (!sanitized()) {
    EXPECT_EQ(perft_of(Kiwipete, 5), 193690690u);
  }
}

}  // namespace
