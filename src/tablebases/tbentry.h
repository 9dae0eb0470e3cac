// Registry entries: one WDL and one DTZ entry per material configuration that
// has a table file. An entry knows its material from the file name and, once
// its file is first needed, owns the file's mapping and the decoded layout of
// every stored sub-table (read_layout checks the header against the mapping).
#ifndef VELTRANE_TABLEBASES_TBENTRY_H
#define VELTRANE_TABLEBASES_TBENTRY_H

#include <atomic>
#include <cstdint>
#include <string>

#include "tablebases/tbfile.h"
#include "tablebases/tbpairs.h"

namespace Tablebases {

enum TBType { WDL, DTZ };

// Fields common to both kinds of entry.
struct TBEntry {
  // Sets up the material of a code such as "KRPvKR" (the first-named side white).
  explicit TBEntry(const std::string& code);
  TBEntry(const TBEntry&) = delete;
  TBEntry& operator=(const TBEntry&) = delete;

  std::atomic<bool> ready{false};  // lazy initialisation has run
  Mapping map;                     // the mapped file, empty when not usable
  std::uint64_t key = 0;           // material key, first-named side white
  std::uint64_t key2 = 0;          // material key with colours swapped
  int pieceCount = 0;
  bool hasPawns = false;
  bool hasUniquePieces = false;
  std::uint8_t pawnCount[2] = {};  // pawns of the leading colour, of the other
  int material[16] = {};           // pieces per piece code, first-named side white
  std::string code;                // "KRPvKR"
  std::string fname;               // path of the file, once looked for
  std::atomic<bool> damageReported{false};

  // True when the file is mapped and its layout was read.
  bool usable() const { return map.data() != nullptr; }
  // True when the configuration has the same material on both sides.
  bool symmetric() const {
    for (int pt = 1; pt <= 6; ++pt)
      if (material[pt] != material[8 + pt]) return false;
    return true;
  }
};

struct WDLEntry : TBEntry {
  using TBEntry::TBEntry;
  static constexpr TBType Type = WDL;
  PairsData pairs[2][4];  // [side to move][leading-pawn file a-d]

  // The sub-table for side and file.
  PairsData& sub(int side, int file) { return pairs[side][file]; }
};

struct DTZEntry : TBEntry {
  using TBEntry::TBEntry;
  static constexpr TBType Type = DTZ;
  PairsData pairs[4];                  // [leading-pawn file a-d]; one side stored
  std::uint16_t mapIdx[4][4] = {};     // [file][wdl kind] start of each value map
  const std::uint8_t* valueMap = nullptr;
  std::uint64_t valueMapSize = 0;

  // The sub-table for file (a DTZ table stores one side).
  PairsData& sub(int, int file) { return pairs[file]; }
};

// Computes groupLen and groupIdx of d from its pieces and the order nibbles;
// returns false when they do not describe this entry's encoding.
bool set_groups(const TBEntry& e, PairsData* d, const int order[2], int file);

// Reads the header and layout of the file mapped for e into its sub-tables;
// returns false when the file is damaged or smaller than its header says.
template <typename Entry>
bool read_layout(Entry& e, const std::uint8_t* file, std::uint64_t size);

}  // namespace Tablebases

#endif
