// Fuzz target: the PGN scanner and the SAN decoder through the recorder, on any bytes, and
// the import on several threads, which must give exactly what one scan in order gives
// (records, index, reports, counts). The first byte chooses the thread count and
// the chunk size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "database/index/index.h"
#include "database/index/writer.h"
#include "database/commands/make.h"
#include "app/startup.h"

namespace {

struct Outcome {
  MemoryWriter out;
  std::vector<std::uint8_t> index;
  Parser::MakeStats stats;
  std::string log;
};

void import(const char* text, std::size_t size, std::size_t threads, std::size_t chunkSize,
            Outcome& r) {
  std::ostringstream log;
  Trovik::IndexWriter index("fuzz.pgn", size);
  Parser::ImportOptions options;
  options.index = &index;
  options.threads = threads;
  options.chunkSize = chunkSize;
  options.log = &log;
  Parser::build_database(text, text + size, 0, r.out, r.stats, options);
  r.log = log.str();
  r.index = index.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    init_tables();
    Parser::init();
    return true;
  }();
  (void)ready;
  if (size == 0)
    return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  Outcome one, many;
  import(text, size - 1, 1, size, one);
  import(text, size - 1, 2 + data[0] % 3, 1 + data[0] / 3 % 16, many);
  if (one.out.bytes != many.out.bytes || one.index != many.index || one.log != many.log ||
      one.stats.games != many.stats.games || one.stats.moves != many.stats.moves ||
      one.stats.corrected != many.stats.corrected || one.stats.skipped != many.stats.skipped)
    std::abort();
  return 0;
}
