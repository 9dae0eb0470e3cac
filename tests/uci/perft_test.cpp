// The root perft: one line per legal move in generation order, with the
// leaf count below it, and the total over all moves.
#include <gtest/gtest.h>

#include <sstream>

#include "uci/benchmark.h"
#include "uci/uci.h"

namespace {

struct RootPerft {
  std::uint64_t total;
  std::string lines;
};

// Runs the root perft of fen to depth and captures what it prints.
RootPerft root_perft(const char* fen, int depth) {
  StateInfo st;
  Position pos;
  pos.set(fen, false, &st, nullptr);
  std::ostringstream out;
  std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
  const std::uint64_t total = Search::perft<true>(pos, Depth(depth));
  std::cout.rdbuf(saved);
  return {total, out.str()};
}

TEST(RootPerft, ShallowDepthsCountEveryMoveOnce) {
  const std::string lines =
      "a2a3: 1\nb2b3: 1\nc2c3: 1\nd2d3: 1\ne2e3: 1\nf2f3: 1\ng2g3: 1\nh2h3: 1\n"
      "a2a4: 1\nb2b4: 1\nc2c4: 1\nd2d4: 1\ne2e4: 1\nf2f4: 1\ng2g4: 1\nh2h4: 1\n"
      "b1a3: 1\nb1c3: 1\ng1f3: 1\ng1h3: 1\n";
  for (int depth : {-3, 0, 1}) {
    const RootPerft r = root_perft(StartFEN, depth);
    EXPECT_EQ(r.total, 20u) << depth;
    EXPECT_EQ(r.lines, lines) << depth;
  }
}

TEST(RootPerft, DeeperCountsSumToTheTotal) {
  const RootPerft r2 = root_perft(StartFEN, 2);
  EXPECT_EQ(r2.total, 400u);
  EXPECT_EQ(r2.lines.substr(0, 18), "a2a3: 20\nb2b3: 20\n");

  // Kiwipete: castling, promotions and en passant below the root.
  const RootPerft r3 = root_perft("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3);
  EXPECT_EQ(r3.total, 97862u);
  EXPECT_NE(r3.lines.find("\ne1g1: 2059\n"), std::string::npos);
  EXPECT_NE(r3.lines.find("\ne1c1: 1887\n"), std::string::npos);
}

TEST(RootPerft, NoLegalMovesPrintsNothing) {
  const RootPerft r = root_perft("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 3);
  EXPECT_EQ(r.total, 0u);
  EXPECT_EQ(r.lines, "");
}

}  // namespace
