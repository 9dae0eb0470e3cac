// The fixed header of the index file, shared by its writer and its reader (the layout
// is described in index.h).
#ifndef VELTRANE_DATABASE_FORMAT_INDEX_FORMAT_H
#define VELTRANE_DATABASE_FORMAT_INDEX_FORMAT_H

#include <xxhash.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace Trovik {

enum IndexSection {
  SECTION_FACTS, SECTION_HEADERS, SECTION_LAYOUTS, SECTION_VALUES, SECTION_STRINGS,
  SECTION_PLAYERS, SECTION_EVENTS, SECTION_SITES, SECTION_TEXTS, SECTION_BLOCKS,
  SECTION_COPIES, SECTION_OPENINGS,
  SECTION_NB
};

struct IndexSectionPlace {
  std::uint64_t offset;  // from the start of the file, a multiple of 8
  std::uint64_t size;    // bytes
  std::uint64_t hash;    // section_hash of the section's bytes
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

// The version of the index format; an index of another one is refused as stale.
constexpr std::uint32_t INDEX_VERSION = 6;

constexpr char IndexMagic[8] = {'V', 'L', 'T', 'I', 'N', 'D', 'E', 'X'};

// A section's checksum is the XXH3 of the XXH3s of its blocks of HASH_BLOCK bytes (the
// last one shorter), so that the blocks can be checked on many threads at once.
constexpr std::size_t HASH_BLOCK = 1 << 20;

inline std::size_t hash_blocks(std::size_t size) { return (size + HASH_BLOCK - 1) / HASH_BLOCK; }

inline std::uint64_t block_hash(const std::uint8_t* section, std::size_t size, std::size_t block) {
  const std::size_t at = block * HASH_BLOCK;
  return XXH3_64bits(section + at, size - at < HASH_BLOCK ? size - at : HASH_BLOCK);
}

inline std::uint64_t blocks_hash(const std::vector<std::uint64_t>& blocks) {
  return XXH3_64bits(blocks.data(), blocks.size() * sizeof(std::uint64_t));
}

// The database is known by the XXH3 of each of its blocks of DATABASE_BLOCK bytes (the
// last one shorter): a block is about one chunk of a scan, and is checked by the thread
// that scans it.
constexpr std::size_t DATABASE_BLOCK = 1 << 18;

inline std::size_t database_blocks(std::uint64_t bytes) {
  return std::size_t((bytes + DATABASE_BLOCK - 1) / DATABASE_BLOCK);
}

inline std::uint64_t database_block_hash(const std::uint8_t* db, std::uint64_t bytes,
                                         std::size_t block) {
  const std::uint64_t at = std::uint64_t(block) * DATABASE_BLOCK;
  return XXH3_64bits(db + at, std::size_t(std::min<std::uint64_t>(bytes - at, DATABASE_BLOCK)));
}

inline std::uint64_t section_hash(const std::uint8_t* section, std::size_t size) {
  std::vector<std::uint64_t> blocks(hash_blocks(size));
  for (std::size_t b = 0; b < blocks.size(); ++b)
    blocks[b] = block_hash(section, size, b);
  return blocks_hash(blocks);
}

}  // namespace Trovik

#endif
