// Decompression of one stored sub-table of a table file. Values are compressed
// by recursive pairing of adjacent symbols and the symbols written with a
// canonical Huffman code in fixed-size blocks, reached through a sparse index.
// Every read is checked against the bounds established when the size record was
// read, so a damaged file yields a failed lookup instead of a stray read.
#ifndef VELTRANE_TABLEBASES_TBPAIRS_H
#define VELTRANE_TABLEBASES_TBPAIRS_H

#include <cstdint>
#include <vector>

namespace Tablebases {

// Size-record flag bits.
enum PairsFlag : int {
  SingleValue = 0x80,  // the whole sub-table holds one value
  STM = 0x01,          // DTZ: the side to move stored
  Mapped = 0x02,       // DTZ: values go through a value map
  WinPlies = 0x04,     // DTZ: win distances stored in plies
  LossPlies = 0x08     // DTZ: loss distances stored in plies
};

// One stored sub-table (one side to move, one leading-pawn file).
struct PairsData {
  int flags = 0;
  std::uint64_t sizeofBlock = 0;       // bytes per compressed block
  std::uint64_t span = 0;              // index distance between sparse-index entries
  int numBlocks = 0;
  int maxSymLen = 0;
  int minSymLen = 0;                   // for single-value sub-tables the value itself
  const std::uint8_t* lowestSym = nullptr;    // 16-bit values, one per code length
  const std::uint8_t* btree = nullptr;        // 3-byte pair-tree records
  const std::uint8_t* blockLength = nullptr;  // 16-bit values, one per block
  int blockLengthSize = 0;
  const std::uint8_t* sparseIndex = nullptr;  // 6-byte records
  std::uint64_t sparseIndexSize = 0;
  const std::uint8_t* data = nullptr;         // first compressed block
  std::vector<std::uint64_t> base64;   // lowest code of each length, left-aligned
  std::vector<std::uint8_t> symlen;    // values a symbol expands to, minus one
  int symCount = 0;                    // symbols in the pair tree
  std::uint64_t tbSize = 0;            // number of indices
  int pieces[6] = {};                  // piece codes in encoding order
  std::uint64_t groupIdx[7] = {};      // multiplier of each piece group
  int groupLen[7] = {};                // pieces per group, zero-terminated
};

// Reads a size record and its symbol data from [data, end) into d (whose groups
// must be set); returns the position after it, or null when it is damaged.
const std::uint8_t* set_sizes(PairsData* d, const std::uint8_t* data, const std::uint8_t* end);

// Fills d's symlen for symbol s and every symbol below it in the pair tree
// (state marks symbols unseen 0, open 1, done 2);
// returns false when the tree is not a proper tree.
bool set_symlen(PairsData* d, int s, std::vector<std::uint8_t>& state);

// Returns the value (0 to 4095, 0 to 255 in sound files) stored for idx, or -1
// when idx is outside the sub-table or the compressed data is damaged.
int decompress_pairs(const PairsData* d, std::uint64_t idx);

// Little-endian 16-bit value at p.
inline int read_le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

// Little-endian 32-bit value at p.
inline std::uint32_t read_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace Tablebases

#endif
