// The fixed header of the index file, shared by its writer and its reader (the layout
// is described in index.h).
#ifndef VELTRANE_DATABASE_INDEX_FORMAT_H
#define VELTRANE_DATABASE_INDEX_FORMAT_H

#include <cstdint>

namespace Trovik {

enum IndexSection {
  SECTION_FACTS, SECTION_HEADERS, SECTION_LAYOUTS, SECTION_VALUES, SECTION_STRINGS,
  SECTION_PLAYERS, SECTION_EVENTS, SECTION_SITES, SECTION_NB
};

struct IndexSectionPlace {
  std::uint64_t offset;  // from the start of the file, a multiple of 8
  std::uint64_t size;    // bytes
  std::uint64_t hash;    // XXH3 of the section's bytes
};

struct IndexHeader {
  char magic[8];                  // "VLTINDEX"
  std::uint32_t version;          // INDEX_VERSION
  std::uint32_t headerSize;       // sizeof(IndexHeader)
  std::uint64_t games;
  std::uint64_t databaseBytes;
  std::uint64_t firstRecordHash;  // record_hash of the first and the last record
  std::uint64_t lastRecordHash;
  std::uint64_t pgnSize;
  std::uint32_t pgnName;          // dictionary id of the PGN file's name
  std::uint32_t unused;
  IndexSectionPlace sections[SECTION_NB];
  std::uint64_t headerHash;       // XXH3 of the header's bytes before this field
};
static_assert(sizeof(IndexHeader) == 64 + 24 * SECTION_NB + 8, "IndexHeader is a file record");

constexpr char IndexMagic[8] = {'V', 'L', 'T', 'I', 'N', 'D', 'E', 'X'};

}  // namespace Trovik

#endif
