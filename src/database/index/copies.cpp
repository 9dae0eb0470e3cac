// Copies of a game: the name rule, the keys, and the pass in file order over a table of
// the originals by their keys.
#include "database/index/copies.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>

#include "database/common/work_pool.h"
#include "database/format/record.h"

namespace Trovik {

namespace {

// Reads a name as copies compare it: its bytes with A to Z as a to z, without spaces,
// tabs and the first comma.
class NameBytes {
 public:
  explicit NameBytes(std::string_view n) : name(n) {}
  // The next byte, false at the end.
  bool next(char& c) {
    for (; at < name.size(); ++at) {
      const char b = name[at];
      if (b == ' ' || b == '\t')
        continue;
      if (b == ',' && !comma) {
        comma = true;
        continue;
      }
      c = b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b;
      ++at;
      return true;
    }
    return false;
  }

 private:
  std::string_view name;
  std::size_t at = 0;
  bool comma = false;
};

}  // namespace

std::uint64_t name_key(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a: the bytes come one by one
  NameBytes bytes(name);
  for (char c; bytes.next(c);)
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h;
}

bool same_name(std::string_view a, std::string_view b) {
  NameBytes x(a), y(b);
  for (char c = 0, d = 0;;) {
    const bool more = x.next(c);
    if (more != y.next(d))
      return false;
    if (!more)
      return true;
    if (c != d)
      return false;
  }
}

std::uint64_t moves_key(const std::uint8_t* record, std::size_t size) {
  const std::size_t from = RECORD_HEADER_BYTES - 2;  // the result word, then the moves
  return size > from ? XXH3_64bits(record + from, size - from) : 0;
}

std::uint64_t game_key(std::uint64_t moves, std::uint64_t white, std::uint64_t black) {
  const std::uint64_t parts[3] = {moves, white, black};
  return XXH3_64bits(parts, sizeof(parts));
}

void CopyFinder::add(std::uint64_t key) {
  const std::uint32_t g = std::uint32_t(keys.size());
  keys.push_back(key);
  first.push_back(originals.find_or_add(std::uint32_t(key >> 32), g,
                                        [&](std::uint32_t o) { return keys[o] == key; }));
}

std::size_t CopyFinder::confirm(const std::function<bool(std::uint32_t, std::uint32_t)>& same,
                                std::size_t threads) {
  const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(threads, 64));
  std::atomic<bool> sound{true};
  run_parallel(parts, [&](std::size_t part) {
    for (std::size_t g = part; g < first.size() && sound.load(std::memory_order_relaxed); g += parts)
      if (first[g] != g && !same(first[g], std::uint32_t(g)))
        sound = false;
  });
  if (!sound) {  // two games of one key differ: every game is found again, compared in full
    originals.clear();
    for (std::uint32_t g = 0; g < keys.size(); ++g)
      first[g] = originals.find_or_add(std::uint32_t(keys[g] >> 32), g, [&](std::uint32_t o) {
        return keys[o] == keys[g] && same(o, g);
      });
  }
  std::size_t copies = 0;
  for (std::uint32_t g = 0; g < first.size(); ++g)
    copies += first[g] != g;
  return copies;
}

}  // namespace Trovik
