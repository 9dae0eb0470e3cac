// Speed of probing: WDL and DTZ probes per second on one thread over a fixed sample of
// 3-, 4- and 5-piece positions, with the tables already mapped.
#include <cstdio>
#include <memory>

#include "benches.h"
#include "shared_data.h"
#include "tablebases/tbprobe.h"
#include "tb_util.h"

using namespace Tablebases;

std::string Bench::probe() {
  // One table file stands for the whole folder: only its presence is checked before init is given
  // the directory.
  const std::string missing = SharedData::missing("syzygy/KQvK.rtbw");
  if (!missing.empty()) return missing;
  init(tbtest::syzygy_dir());
  std::vector<std::unique_ptr<Bench::Sample>> samples;
  const std::vector<std::vector<Piece>> materials = {
      {W_KING, W_QUEEN, B_KING},         {W_KING, W_PAWN, B_KING},
      {W_KING, W_QUEEN, B_KING, B_ROOK}, {W_KING, W_ROOK, B_KING, B_PAWN},
      {W_KING, W_PAWN, B_KING, B_PAWN},  {W_KING, W_BISHOP, W_BISHOP, B_KING, B_KNIGHT},
      {W_KING, W_ROOK, W_ROOK, B_KING, B_ROOK}, {W_KING, W_PAWN, W_PAWN, B_KING, B_PAWN}};
  for (const auto& m : materials)
    tbtest::for_sample_positions(m, 1000, [&](Position& pos) {
      // Each sample has its own heap block, so the address of st handed to pos.set stays valid
      // while the vector grows.
      samples.emplace_back(new Bench::Sample);
      samples.back()->pos.set(pos.fen(), false, &samples.back()->st, nullptr);
    });

  for (bool dtz : {false, true}) {
    // Printing the sum keeps the probe results in use, so the loops cannot be optimised away. It
    // includes the warm-up pass: 21 passes for WDL and 6 for DTZ, while the rate counts 20 and 5.
    long sum = 0;
    ProbeState s;
    auto pass = [&] {
      for (auto& p : samples) sum += dtz ? probe_dtz(p->pos, &s) : probe_wdl(p->pos, &s);
    };
    pass();  // map every table first
    const int passes = dtz ? 5 : 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) pass();
    const double seconds = seconds_since(start);
    std::printf("  %s: %zu positions x %d passes: %.0f probes per second (checksum %ld)\n",
                dtz ? "DTZ" : "WDL", samples.size(), passes, double(passes) * samples.size() / seconds, sum);
  }
  init("");
  return "";
}
