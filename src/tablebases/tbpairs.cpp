// Reading a sub-table's size record and looking values up in its compressed
// blocks: sparse index to a nearby block, step to the block holding the value,
// decode canonical Huffman symbols with a 64-bit buffer refilled 32 bits at a
// time, then descend the pair tree of the symbol that covers the value.
#include "tablebases/tbpairs.h"

#include <climits>

namespace Tablebases {

namespace {

constexpr int LeafMark = 0xFFF;  // right child of a symbol that stores a value
constexpr int MaxCodeLength = 32;

// Left child (or stored value of a leaf) of symbol s.
inline int left_of(const PairsData* d, int s) {
  const std::uint8_t* r = d->btree + 3 * s;
  return r[0] | (r[1] & 0x0F) << 8;
}

// Right child of symbol s; LeafMark for a leaf.
inline int right_of(const PairsData* d, int s) {
  const std::uint8_t* r = d->btree + 3 * s;
  return r[2] << 4 | r[1] >> 4;
}

// Big-endian value of the n bytes at pos of a block of size bytes; bytes past
// the block read as zero.
inline std::uint64_t read_be(const std::uint8_t* block, std::uint64_t size, std::uint64_t pos, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | (pos + i < size ? block[pos + i] : 0);
  return v;
}

enum SymState : std::uint8_t { Unseen, Open, Done };

}  // namespace

// Fills symlen for s and all symbols below it by a depth-first walk with an
// explicit stack (open symbols are the ones on the current path); returns false
// on a child index out of range, a cycle or a length above 255.
bool set_symlen(PairsData* d, int s, std::vector<std::uint8_t>& state) {
  std::vector<int> stack{s};
  while (!stack.empty()) {
    int t = stack.back();
    if (state[t] == Done) {
      stack.pop_back();
      continue;
    }
    int l = left_of(d, t), r = right_of(d, t);
    if (state[t] == Unseen) {
      state[t] = Open;
      if (r == LeafMark) continue;
      if (l >= d->symCount || r >= d->symCount) return false;
      for (int c : {l, r}) {
        if (state[c] == Open) return false;  // a cycle
        if (state[c] == Unseen) stack.push_back(c);
      }
      continue;
    }
    int len = r == LeafMark ? 0 : d->symlen[l] + d->symlen[r] + 1;
    if (len > 255) return false;
    d->symlen[t] = std::uint8_t(len);
    state[t] = Done;
    stack.pop_back();
  }
  return true;
}

// Reads one size record and its symbol data; returns the position after it or null.
const std::uint8_t* set_sizes(PairsData* d, const std::uint8_t* data, const std::uint8_t* end) {
  auto room = [&](const std::uint8_t* p, std::uint64_t n) { return p <= end && std::uint64_t(end - p) >= n; };
  if (!room(data, 1)) return nullptr;
  d->flags = data[0];
  if (d->flags & SingleValue) {
    if (!room(data, 2)) return nullptr;
    d->numBlocks = d->blockLengthSize = 0;
    d->span = d->sparseIndexSize = 0;
    d->minSymLen = data[1];
    return data + 2;
  }
  if (!room(data, 10)) return nullptr;
  int g = 0;
  while (d->groupLen[g]) ++g;
  d->tbSize = d->groupIdx[g];
  int blockLog = data[1], spanLog = data[2];
  if (d->tbSize == 0 || blockLog > 30 || spanLog > 62) return nullptr;
  d->sizeofBlock = std::uint64_t(1) << blockLog;
  d->span = std::uint64_t(1) << spanLog;
  d->sparseIndexSize = d->tbSize / d->span + (d->tbSize % d->span != 0);
  std::uint32_t blocks = read_le32(data + 4);
  if (blocks > INT_MAX / 2) return nullptr;
  d->numBlocks = int(blocks);
  d->blockLengthSize = d->numBlocks + data[3];
  d->maxSymLen = data[8];
  d->minSymLen = data[9];
  if (d->minSymLen < 1 || d->minSymLen > d->maxSymLen || d->maxSymLen > MaxCodeLength) return nullptr;
  int lens = d->maxSymLen - d->minSymLen + 1;
  if (!room(data, 10 + 2 * lens + 2)) return nullptr;
  d->lowestSym = data + 10;
  d->base64.assign(lens, 0);
  for (int i = lens - 2; i >= 0; --i)
    d->base64[i] = (d->base64[i + 1] + read_le16(d->lowestSym + 2 * i) -
                    read_le16(d->lowestSym + 2 * (i + 1))) / 2;
  for (int i = 0; i < lens; ++i) d->base64[i] <<= 64 - i - d->minSymLen;

  const std::uint8_t* p = d->lowestSym + 2 * lens;
  int n = read_le16(p);
  p += 2;
  if (n == 0 || n > LeafMark + 1 || !room(p, 3 * std::uint64_t(n) + (n & 1))) return nullptr;
  d->btree = p;
  d->symCount = n;
  d->symlen.assign(n, 0);
  std::vector<std::uint8_t> state(n, Unseen);
  for (int s = 0; s < n; ++s)
    if (state[s] == Unseen && !set_symlen(d, s, state)) return nullptr;
  return p + 3 * n + (n & 1);
}

// Returns the value stored for idx, or -1 when it cannot be read soundly.
int decompress_pairs(const PairsData* d, std::uint64_t idx) {
  if (d->flags & SingleValue) return d->minSymLen;
  if (idx >= d->tbSize) return -1;

  const std::uint8_t* record = d->sparseIndex + 6 * (idx / d->span);
  std::uint32_t block = read_le32(record);
  std::int64_t offset = read_le16(record + 4) + std::int64_t(idx % d->span) - std::int64_t(d->span / 2);
  // The record may name a block past the last one (the padding of the block
  // lengths); the offset then steps back into the data.
  const std::uint32_t lengths = std::uint32_t(d->blockLengthSize);
  if (block >= lengths) return -1;
  while (offset < 0) {
    if (block == 0) return -1;
    --block;
    offset += read_le16(d->blockLength + 2 * block) + 1;
  }
  while (offset > read_le16(d->blockLength + 2 * block)) {
    offset -= read_le16(d->blockLength + 2 * block) + 1;
    if (++block >= lengths) return -1;
  }
  if (block >= std::uint32_t(d->numBlocks)) return -1;

  const std::uint8_t* ptr = d->data + block * d->sizeofBlock;
  const std::uint64_t size = d->sizeofBlock, bitLimit = 8 * size;
  std::uint64_t buf = read_be(ptr, size, 0, 8), pos = 8, used = 0;
  int bits = 64, sym;
  for (;;) {
    int len = 0;
    while (buf < d->base64[len]) ++len;
    int codeLen = len + d->minSymLen;
    used += codeLen;
    if (used > bitLimit) return -1;
    std::uint64_t s = ((buf - d->base64[len]) >> (64 - codeLen)) + read_le16(d->lowestSym + 2 * len);
    if (s >= std::uint64_t(d->symCount)) return -1;
    sym = int(s);
    if (offset < d->symlen[sym] + 1) break;
    offset -= d->symlen[sym] + 1;
    buf <<= codeLen;
    bits -= codeLen;
    if (bits <= 32) {
      bits += 32;
      buf |= read_be(ptr, size, pos, 4) << (64 - bits);
      pos += 4;
    }
  }

  while (d->symlen[sym]) {
    int l = left_of(d, sym);
    if (offset < d->symlen[l] + 1)
      sym = l;
    else {
      offset -= d->symlen[l] + 1;
      sym = right_of(d, sym);
    }
  }
  return left_of(d, sym);
}

}  // namespace Tablebases
