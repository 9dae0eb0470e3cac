// Fuzz target: reading a table file's layout and decompressing values from it.
// The first byte chooses the material and kind of table the rest is read as;
// seed it with real table files behind their selector byte
// (tests/fuzz/tablebase_corpus.sh builds such a corpus in a temporary folder).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tablebases/tbencode.h"
#include "tablebases/tbentry.h"

using namespace Tablebases;

namespace {

struct Kind {
  const char* code;
  bool dtz;
};

// Tables of every layout kind: pawnless with and without unique pieces,
// symmetric, one side or both sides with pawns, value maps, cursed results.
const Kind Kinds[] = {{"KQvK", false},  {"KRvKP", false}, {"KPvKP", false}, {"KBBvK", false},
                      {"KQvKR", false}, {"KNNvKR", false}, {"KPPvK", false}, {"KRvKR", false},
                      {"KQvKR", true},  {"KRvKP", true},  {"KPvKP", true},  {"KQvKQ", true},
                      {"KPPvK", true},  {"KNNvKR", true}, {"KRvKR", true},  {"KBBvK", true}};

const std::uint8_t Magic[2][4] = {{0x71, 0xE8, 0x23, 0x5D}, {0xD7, 0x66, 0x0C, 0xA5}};

// Decodes indices spread over every sub-table of e, and its first and last.
template <typename E> void decode(E& e, int sides, int files, std::uint64_t seed) {
  for (int side = 0; side < sides; ++side)
    for (int f = 0; f < files; ++f) {
      const PairsData& d = e.sub(side, f);
      std::uint64_t size = (d.flags & SingleValue) ? 1 : d.tbSize;
      if (!size) continue;
      decompress_pairs(&d, 0);
      decompress_pairs(&d, size - 1);
      decompress_pairs(&d, size);  // just past the end: must be refused
      std::uint64_t x = seed | 1;
      for (int i = 0; i < 64; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        decompress_pairs(&d, x % size);
      }
    }
}

template <typename E> void run(const char* code, const std::uint8_t* file, std::size_t size, std::uint64_t seed) {
  E e(code);
  if (size < 4 || std::memcmp(file, Magic[E::Type == DTZ], 4) != 0) return;
  if (!read_layout(e, file, size)) return;
  int sides = E::Type == DTZ || e.symmetric() ? 1 : 2;
  decode(e, sides, e.hasPawns ? 4 : 1, seed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    init_encoding();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const Kind& k = Kinds[data[0] % (sizeof(Kinds) / sizeof(Kinds[0]))];
  // A copy of exactly the file's size, so any read past its end is caught.
  std::vector<std::uint8_t> file(data + 1, data + size);
  std::uint64_t seed = size * 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 1; i < size && i < 64; ++i) seed = seed * 31 + data[i];
  if (k.dtz)
    run<DTZEntry>(k.code, file.data(), file.size(), seed);
  else
    run<WDLEntry>(k.code, file.data(), file.size(), seed);
  return 0;
}
