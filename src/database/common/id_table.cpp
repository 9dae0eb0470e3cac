/*
 * Empties the table in place and doubles it before find_or_add could run out of free slots.
 */
#include "database/common/id_table.h"

#include <algorithm>

namespace Trovik::Common {

void IdTable::clear() {
  std::fill(slots.begin(), slots.end(), Slot{0, EMPTY});
  used = 0;
}

void IdTable::grow() {
  // From 0 slots to 64, then 128: the mask needs a power of two.
  std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots.size()), Slot{0, EMPTY});
  old.swap(slots);
  const std::size_t mask = slots.size() - 1;
  for (const Slot& s : old)
    if (s.id != EMPTY) {
      std::size_t i = s.hash & mask;
      while (slots[i].id != EMPTY)
        i = (i + 1) & mask;
      slots[i] = s;
    }
}

}  // namespace Trovik::Common
