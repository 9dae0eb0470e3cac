// An open-addressing hash table of 32-bit ids whose keys the caller keeps: it finds the id
// of a key from the key's hash and a test of candidate ids that the caller gives, or takes
// a new id for the key. A slot is the hash beside the id, so that a look-up reads one slot
// and, when the hashes agree, one key, and the table grows without reading the keys. The
// index writer finds its strings and tag name lists with it, the explorer its positions
// and move texts.
#ifndef VELTRANE_DATABASE_COMMON_ID_TABLE_H
#define VELTRANE_DATABASE_COMMON_ID_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Trovik::Common {

class IdTable {
 public:
  // The id of the key of that hash for which is(id) holds; when no id is, newId becomes
  // the key's id and is returned.
  template <typename Is>
  std::uint32_t find_or_add(std::uint32_t hash, std::uint32_t newId, Is is) {
    if (2 * (used + 1) > slots.size())
      grow();
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots[i];
      if (s.id == EMPTY) {
        s = {hash, newId};
        ++used;
        return newId;
      }
      if (s.hash == hash && is(s.id))
        return s.id;
    }
  }
  // Forgets every id (the memory stays for the next keys).
  void clear();

 private:
  struct Slot {
    std::uint32_t hash, id;
  };
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFF;
  void grow();

  std::vector<Slot> slots;  // a power of two of them, at most half used
  std::size_t used = 0;
};

}  // namespace Trovik::Common

#endif
