// The transposition table: one large hash table shared by every search thread
// without locks. Each 32-byte cluster holds three 10-byte entries (move, value,
// static evaluation, depth, bound and generation of a searched position), so a
// probe touches one cache line. Readers treat an entry as a hint: another thread
// may be writing it, and the stored move is validated before use.
#ifndef VELTRANE_SEARCH_TT_H
#define VELTRANE_SEARCH_TT_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/types.h"

// One entry. Each field is a relaxed atomic, so concurrent access is defined
// behaviour; a reader may still see fields of two different writes (a torn entry).
class TranspositionEntry {
 public:
  Move move() const { return Move(load(storedMove)); }
  Value value() const { return Value(load(storedValue)); }
  Value eval() const { return Value(load(storedEval)); }
  Depth depth() const { return Depth(load(storedDepth)); }
  Bound bound() const { return Bound(load(genAndBound) & 0x3); }

  // Writes the entry under the replacement rule: a deeper result for the same
  // position is kept unless the new bound is exact.
  void save(Key k, Value v, Bound b, Depth d, Move m, Value ev, std::uint8_t generation);

 private:
  friend class TranspositionTable;

  template <typename T> static T load(const std::atomic<T>& a) {
    return a.load(std::memory_order_relaxed);
  }
  template <typename T, typename U> static void store(std::atomic<T>& a, U v) {
    a.store(T(v), std::memory_order_relaxed);
  }

  std::atomic<std::uint16_t> keyTag;
  std::atomic<std::uint16_t> storedMove;
  std::atomic<std::int16_t> storedValue;
  std::atomic<std::int16_t> storedEval;
  std::atomic<std::uint8_t> genAndBound;
  std::atomic<std::int8_t> storedDepth;
};

class TranspositionTable {
  static constexpr int ClusterSize = 3;

  // Three entries and two filler bytes: two clusters fill one cache line.
  struct Cluster {
    TranspositionEntry entry[ClusterSize];
    char padding[2];
  };
  static_assert(sizeof(Cluster) == 32, "a cluster must be 32 bytes");

 public:
  TranspositionTable() = default;
  TranspositionTable(const TranspositionTable&) = delete;
  TranspositionTable& operator=(const TranspositionTable&) = delete;
  ~TranspositionTable();

  // Sizes the table to the largest power of two of clusters within mbSize
  // megabytes; false, with the table left as it was, when the memory cannot
  // be had.
  bool resize(std::size_t mbSize);
  // The size in megabytes asked for by the last resize that succeeded.
  std::size_t megabytes() const { return sizeMB; }
  // Zeroes every cluster.
  void clear();
  // Ages every stored entry by one generation.
  void advance_generation() { currentGeneration += 4; }
  // The generation written into new entries (a multiple of 4).
  std::uint8_t generation() const { return currentGeneration; }
  // The first entry of the key's cluster (also used for prefetching).
  TranspositionEntry* cluster_of(Key key) const {
    return &clusters[std::size_t(key) & (clusterCount - 1)].entry[0];
  }
  // The entry holding key (found = true), else the entry to overwrite.
  TranspositionEntry* probe(Key key, bool& found) const;
  // Per mille of sampled entries in use and written in the current generation.
  int hashfull() const;
  // Number of clusters (a power of two).
  std::size_t cluster_count() const { return clusterCount; }

 private:
  std::size_t clusterCount = 0;
  std::size_t sizeMB = 0;
  Cluster* clusters = nullptr;
  void* rawMemory = nullptr;
  std::uint8_t currentGeneration = 0;
};

extern TranspositionTable TT;

// A value as stored in the table: mate scores count from the node, not the root.
constexpr Value to_table_value(Value v, int ply) {
  return v >= VALUE_MATE_IN_MAX_PLY ? v + ply : v <= VALUE_MATED_IN_MAX_PLY ? v - ply : v;
}

// The inverse of to_table_value; VALUE_NONE stays VALUE_NONE.
constexpr Value from_table_value(Value v, int ply) {
  return v == VALUE_NONE ? VALUE_NONE
         : v >= VALUE_MATE_IN_MAX_PLY ? v - ply
         : v <= VALUE_MATED_IN_MAX_PLY ? v + ply
                                       : v;
}

#endif
