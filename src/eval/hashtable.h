// A fixed-size, direct-mapped cache keyed by a 64-bit hash key.
// Each search thread owns one table of pawn entries and one of material entries;
// the entry for a key sits at the index given by the low bits of the key, and a
// lookup with another key simply reuses (and overwrites) the slot. The entries
// start all zero and cost no memory traffic until a search writes them.
#ifndef VELTRANE_EVAL_HASHTABLE_H
#define VELTRANE_EVAL_HASHTABLE_H

#include <cstddef>

#include "board/types.h"
#include "misc.h"

template <class Entry, std::size_t Size>
class HashTable {
  static_assert((Size & (Size - 1)) == 0, "the size must be a power of two");

 public:
  // Returns the slot for the key (which may hold another key).
  Entry* operator[](Key key) { return &table[std::size_t(key) & (Size - 1)]; }

 private:
  ZeroedArray<Entry> table{Size};
};

#endif
