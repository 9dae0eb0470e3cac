// The places where a PGN file may be cut into shards, found by the scanner itself.
#include "database/commands/cuts.h"

#include <charconv>
#include <iostream>
#include <string>

#include "database/common/answer_out.h"
#include "database/common/db_file.h"
#include "database/common/mapped_file.h"
#include "database/pgn/scanner.h"

namespace Trovik::Commands {

namespace {

// Takes the games' offsets as the cuts of the targets they reach.
class CutSink : public Pgn::GameSink {
 public:
  CutSink(std::uint64_t textSize, std::size_t most) : size(textSize), shards(most) {}
  void game(const Pgn::GameText& g) override {
    // One game fills at most one cut, even when it lies past several targets. The comparison with
    // the last cut matters when size is below shards: the target is then 0, and a game at offset 0
    // would repeat the first cut.
    if (!done() && g.offset > cuts.back() && g.offset >= target())
      cuts.push_back(g.offset);
  }
  bool done() const { return cuts.size() >= shards; }
  std::vector<std::uint64_t> cuts{0};

 private:
  std::uint64_t target() const {
    // The product is taken in 128 bits because it can exceed 64; the division rounds down. With
    // size 1000 and 3 shards, the targets are 333, then 666.
    return std::uint64_t((unsigned __int128)size * cuts.size() / shards);
  }
  std::uint64_t size;
  std::size_t shards;
};

}  // namespace

std::vector<std::uint64_t> shard_cuts(const char* text, std::uint64_t size, std::size_t shards) {
  CutSink sink(size, shards);
  if (size == 0 || shards <= 1)
    return sink.cuts;
  Pgn::PgnScanner scanner(text, text + size, text, 0);
  Pgn::ScanCounters counters;
  // In steps, so that the scan ends once the last cut is found.
  constexpr std::uint64_t Step = 1 << 20;
  for (std::uint64_t at = 0; at < size && !sink.done();) {
    at = std::min(size, at + Step);
    scanner.run(text + at, sink, counters);
  }
  // Skipped once the cuts are complete, since the sink would ignore further games.
  if (!sink.done())
    scanner.finish(sink, counters);
  return sink.cuts;
}

bool cuts_command(std::istream& args) {
  std::string file, count;
  std::size_t shards = 0;
  const bool named = Common::read_file_name(args, file) && bool(args >> count);
  // from_chars takes no sign or leading space and reports overflow; comparing end with the word's
  // end refuses "4x".
  const auto [end, ec] = named ? std::from_chars(count.data(), count.data() + count.size(), shards)
                               : std::from_chars_result{nullptr, std::errc::invalid_argument};
  if (!named || ec != std::errc() || end != count.data() + count.size() || shards == 0 ||
      !(args >> std::ws).eof()) {
    std::cerr << "Usage: veltrane cuts FILE.pgn N (N: the most shards, at least 1)" << std::endl;
    return false;
  }
  // shard_cuts runs the scanner without filling its tables, so this must come first.
  Pgn::init_scanner_tables();
  Common::MappedFile text;
  const std::string error = Common::map_file(file.c_str(), text);
  if (!error.empty()) {
    std::cerr << error << std::endl;
    return false;
  }
  std::string out;
  // The separator goes before each offset except the first, leaving no trailing line feed in out.
  for (std::uint64_t cut : shard_cuts(reinterpret_cast<const char*>(text.bytes()), text.size(), shards))
    out += (out.empty() ? "" : "\n") + std::to_string(cut);
  Common::write_line(out);
  return true;
}

}  // namespace Trovik::Commands
