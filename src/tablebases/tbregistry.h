// The registry of available tables: a fixed hash table from material keys to
// the WDL and DTZ entries of each configuration whose WDL file was found, and
// the lazy first-use initialisation of an entry (mapping its file and reading
// its layout) under one mutex per table kind.
#ifndef VELTRANE_TABLEBASES_TBREGISTRY_H
#define VELTRANE_TABLEBASES_TBREGISTRY_H

#include <deque>
#include <string>
#include <vector>

#include "board/types.h"
#include "tablebases/tbentry.h"

namespace Tablebases {

class HashTable {
 public:
  // Empties the registry, unmapping every table file.
  void clear();
  // Registers the configuration pieces (White's pieces, KING, Black's pieces)
  // when its WDL file exists.
  void insert(const std::vector<PieceType>& pieces);
  // The entry of kind E registered for material key, or null.
  template <typename E> E* get(Key key) const;
  // Number of registered configurations.
  std::size_t size() const { return wdlTable.size(); }

 private:
  static constexpr int Buckets = 1 << 10;
  static constexpr int Slots = 5;
  struct Slot {
    Key key;
    WDLEntry* wdl;
    DTZEntry* dtz;
  };

  // Stores key in its bucket; ends the program when the bucket is full.
  void insert(Key key, WDLEntry* wdl, DTZEntry* dtz);
  // The slot holding key, or null.
  const Slot* find(Key key) const;

  Slot table[Buckets][Slots] = {};
  std::deque<WDLEntry> wdlTable;
  std::deque<DTZEntry> dtzTable;
};

extern HashTable EntryTable;

// Maps e's file and reads its layout on first use; returns whether e can be probed.
template <typename E> bool init(E& e);

// Reports a table found damaged while probing it, once per entry.
void report_damaged(TBEntry& e);

}  // namespace Tablebases

#endif
