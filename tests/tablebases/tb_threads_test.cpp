// Probes from many threads at once, straight after a registry build, so that
// the lazy first-use mapping of the same tables races: every thread must get
// the answers a single thread gets. Run under the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <thread>

#include "tablebases/tbprobe.h"
#include "tb_util.h"

using namespace Tablebases;

namespace {

// FENs of positions from several tables, both kinds of probe each.
std::vector<std::string> sample_fens() {
  std::vector<std::string> fens;
  const std::vector<std::vector<Piece>> materials = {
      {W_KING, W_QUEEN, B_KING, B_ROOK}, {W_KING, W_ROOK, B_KING, B_PAWN},
      {W_KING, W_PAWN, B_KING, B_PAWN},  {W_KING, W_BISHOP, W_BISHOP, B_KING, B_KNIGHT},
      {W_KING, W_ROOK, W_ROOK, B_KING, B_ROOK}};
  for (const auto& m : materials)
    tbtest::for_sample_positions(m, tbtest::sanitized() ? 10 : 60, [&](Position& pos) { fens.push_back(pos.fen()); });
  return fens;
}

// WDL, DTZ and both states of every position.
std::vector<int> probe_all(const std::vector<std::string>& fens) {
  std::vector<int> out;
  StateInfo st;
  Position pos;
  for (const std::string& fen : fens) {
    pos.set(fen, false, &st, nullptr);
    ProbeState s1, s2;
    out.push_back(probe_wdl(pos, &s1));
    out.push_back(probe_dtz(pos, &s2));
    out.push_back(s1 * 8 + s2);
  }
  return out;
}

TEST(TablebaseThreads, LazyMappingUnderConcurrentProbes) {
  REQUIRE_SYZYGY();
  const std::vector<std::string> fens = sample_fens();
  ::testing::internal::CaptureStdout();
  init(tbtest::syzygy_dir());
  const std::vector<int> expected = probe_all(fens);
  for (int round = 0; round < 3; ++round) {
    init(tbtest::syzygy_dir());  // every table unmapped again
    std::vector<std::vector<int>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
      threads.emplace_back([&, t] { results[t] = probe_all(fens); });
    for (std::thread& th : threads) th.join();
    for (const std::vector<int>& r : results) EXPECT_EQ(r, expected);
  }
  ::testing::internal::GetCapturedStdout();
  init("");
}

}  // namespace
