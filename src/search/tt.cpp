// Allocation, clearing, probing and replacement of the transposition table.
// The table is one zero-filled block aligned to 64 bytes; the low bits of a key
// select the cluster, its upper 16 bits are stored to recognise the position.
#include "search/tt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

TranspositionTable TT;

TranspositionTable::~TranspositionTable() { std::free(rawMemory); }

void TranspositionEntry::save(Key k, Value v, Bound b, Depth d, Move m, Value ev,
                              std::uint8_t generation) {
  const std::uint16_t tag = std::uint16_t(k >> 48);
  const bool samePosition = tag == load(keyTag);

  // A save without a move keeps the move already stored for the same position.
  if (m || !samePosition) store(storedMove, m);

  if (!samePosition || d > load(storedDepth) - 4 || b == BOUND_EXACT) {
    store(keyTag, tag);
    store(storedValue, v);
    store(storedEval, ev);
    store(genAndBound, generation | b);
    store(storedDepth, d);
  }
}

bool TranspositionTable::resize(std::size_t mbSize) {
  const std::uint64_t bytes = std::uint64_t(mbSize) << 20;
  std::uint64_t count = 1;
  while (count * 2 <= bytes / sizeof(Cluster)) count *= 2;

  if (count == clusterCount) {
    sizeMB = mbSize;
    return true;
  }

  // The new block is had before the old one goes, so a failure keeps the table.
  void* const memory = count * sizeof(Cluster) + 63 > std::uint64_t(SIZE_MAX)
                           ? nullptr
                           : std::calloc(std::size_t(count) * sizeof(Cluster) + 63, 1);
  if (!memory) return false;
  std::free(rawMemory);
  rawMemory = memory;
  clusterCount = std::size_t(count);
  sizeMB = mbSize;
  const std::uintptr_t aligned = (std::uintptr_t(rawMemory) + 63) & ~std::uintptr_t(63);
  clusters = reinterpret_cast<Cluster*>(aligned);
  return true;
}

void TranspositionTable::clear() {
  if (clusters) std::memset(static_cast<void*>(clusters), 0, clusterCount * sizeof(Cluster));
}

TranspositionEntry* TranspositionTable::probe(Key key, bool& found) const {
  TranspositionEntry* const tte = cluster_of(key);
  const std::uint16_t tag = std::uint16_t(key >> 48);

  for (int i = 0; i < ClusterSize; ++i) {
    const std::uint16_t entryTag = TranspositionEntry::load(tte[i].keyTag);
    if (!entryTag || entryTag == tag) {
      const std::uint8_t gb = TranspositionEntry::load(tte[i].genAndBound);
      if (entryTag && (gb & 0xFC) != currentGeneration)
        TranspositionEntry::store(tte[i].genAndBound, currentGeneration | (gb & 0x3));
      found = entryTag != 0;
      return &tte[i];
    }
  }

  // No match and no empty slot: replace the shallowest entry, counting 8 plies
  // of depth for every generation an entry has aged.
  auto worth = [this](const TranspositionEntry& e) {
    return int(e.depth()) -
           ((259 + currentGeneration - TranspositionEntry::load(e.genAndBound)) & 0xFC) * 2;
  };
  TranspositionEntry* replace = tte;
  for (int i = 1; i < ClusterSize; ++i)
    if (worth(*replace) > worth(tte[i])) replace = &tte[i];
  found = false;
  return replace;
}

int TranspositionTable::hashfull() const {
  const std::size_t sampled = clusterCount < 333 ? clusterCount : 333;
  int count = 0;
  for (std::size_t i = 0; i < sampled; ++i)
    for (const TranspositionEntry& e : clusters[i].entry)
      // Empty entries carry generation 0 and would count every 64th search.
      count += TranspositionEntry::load(e.keyTag) &&
               (TranspositionEntry::load(e.genAndBound) & 0xFC) == currentGeneration;
  return count;
}
