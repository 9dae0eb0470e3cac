// Building the registry: every configuration of up to six pieces is tried in a
// fixed order and registered under both colourings of its material key when
// its WDL file opens. Entries map their files on first use only.
#include "tablebases/tbregistry.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "board/position.h"
#include "misc.h"
#include "tablebases/tbencode.h"
#include "tablebases/tbprobe.h"

namespace Tablebases {

HashTable EntryTable;
int MaxCardinality = 0;

namespace {

std::mutex WDLMutex, DTZMutex;

const std::uint8_t WDLMagic[] = {0x71, 0xE8, 0x23, 0x5D};
const std::uint8_t DTZMagic[] = {0xD7, 0x66, 0x0C, 0xA5};

// Material key of a code such as "KRPvKR" with the first-named side of colour c.
Key material_key(const std::string& code, Color c) {
  std::string pieces;
  for (char ch : code)
    if (ch != 'v') pieces += ch;
  StateInfo st;
  Position pos;
  return pos.set(pieces, c, &st).material_key();
}

}  // namespace

// Empties the registry, unmapping every table file.
void HashTable::clear() {
  for (auto& bucket : table)
    for (auto& slot : bucket) slot = Slot{};
  wdlTable.clear();
  dtzTable.clear();
}

// Stores key in the first free or matching slot of its bucket.
void HashTable::insert(Key key, WDLEntry* wdl, DTZEntry* dtz) {
  for (Slot& slot : table[key >> 54]) {
    if (!slot.wdl || slot.key == key) {
      slot = Slot{key, wdl, dtz};
      return;
    }
  }
  std::cerr << "HSHMAX too low!" << std::endl;
  std::exit(EXIT_FAILURE);
}

// Registers one configuration when its WDL file exists.
void HashTable::insert(const std::vector<PieceType>& pieces) {
  static const char Letters[] = " PNBRQK";
  std::string code;
  int kings = 0;
  for (PieceType pt : pieces) {
    if (pt == KING && kings++) code += 'v';
    code += Letters[pt];
  }
  if (!TBFile(code + ".rtbw").is_open()) return;

  MaxCardinality = std::max(MaxCardinality, int(pieces.size()));
  WDLEntry& wdl = wdlTable.emplace_back(code);
  DTZEntry& dtz = dtzTable.emplace_back(code);
  wdl.key = dtz.key = material_key(code, WHITE);
  wdl.key2 = dtz.key2 = material_key(code, BLACK);
  insert(wdl.key, &wdl, &dtz);
  insert(wdl.key2, &wdl, &dtz);
}

// The slot holding key, or null.
const HashTable::Slot* HashTable::find(Key key) const {
  for (const Slot& slot : table[key >> 54])
    if (slot.key == key && slot.wdl) return &slot;
  return nullptr;
}

// The WDL entry of key, or null.
template <> WDLEntry* HashTable::get<WDLEntry>(Key key) const {
  const Slot* slot = find(key);
  return slot ? slot->wdl : nullptr;
}

// The DTZ entry of key, or null.
template <> DTZEntry* HashTable::get<DTZEntry>(Key key) const {
  const Slot* slot = find(key);
  return slot ? slot->dtz : nullptr;
}

// Maps e's file and reads its layout on first use; returns whether e can be probed.
template <typename E> bool init(E& e) {
  if (e.ready.load(std::memory_order_acquire)) return e.usable();
  std::lock_guard<std::mutex> lock(E::Type == WDL ? WDLMutex : DTZMutex);
  if (e.ready.load(std::memory_order_relaxed)) return e.usable();

  TBFile file(e.code + (E::Type == WDL ? ".rtbw" : ".rtbz"));
  if (file.is_open()) {
    e.fname = file.fname;
    if (file.map(e.map, E::Type == WDL ? WDLMagic : DTZMagic) &&
        !read_layout(e, e.map.data(), e.map.size())) {
      report_corrupted(file.fname);
      e.map.reset();
    }
  }
  e.ready.store(true, std::memory_order_release);
  return e.usable();
}

template bool init<WDLEntry>(WDLEntry&);
template bool init<DTZEntry>(DTZEntry&);

// Reports a table found damaged while probing it, once per entry.
void report_damaged(TBEntry& e) {
  if (!e.damageReported.exchange(true)) report_corrupted(e.fname);
}

// Rebuilds the registry from the directory list paths.
void init(const std::string& paths) {
  EntryTable.clear();
  MaxCardinality = 0;
  TBFile::Paths.clear();
  if (paths.empty() || paths == "<empty>") return;
  TBFile::Paths = existing_directories(paths);

  init_encoding();

  constexpr PieceType K = KING;
  for (PieceType p1 = PAWN; p1 < KING; ++p1) {
    EntryTable.insert({K, p1, K});
    for (PieceType p2 = PAWN; p2 <= p1; ++p2) {
      EntryTable.insert({K, p1, p2, K});
      EntryTable.insert({K, p1, K, p2});
      for (PieceType p3 = PAWN; p3 < KING; ++p3) EntryTable.insert({K, p1, p2, K, p3});
      for (PieceType p3 = PAWN; p3 <= p2; ++p3) {
        EntryTable.insert({K, p1, p2, p3, K});
        for (PieceType p4 = PAWN; p4 <= p3; ++p4) EntryTable.insert({K, p1, p2, p3, p4, K});
        for (PieceType p4 = PAWN; p4 < KING; ++p4) EntryTable.insert({K, p1, p2, p3, K, p4});
      }
      for (PieceType p3 = PAWN; p3 <= p1; ++p3)
        for (PieceType p4 = PAWN; p4 <= (p3 == p1 ? p2 : p3); ++p4)
          EntryTable.insert({K, p1, p2, K, p3, p4});
    }
  }
  sync_cout << "info string Found " << EntryTable.size() << " tablebases" << sync_endl;
}

}  // namespace Tablebases
