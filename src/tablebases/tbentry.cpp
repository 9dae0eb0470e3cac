// Entry material from the file name, the grouping of pieces into index groups,
// and the reading of a table file's header and layout. Layout offsets are kept
// as file offsets and checked against the file size before any pointer into
// the mapping is formed.
#include "tablebases/tbentry.h"

#include <cstring>

#include "tablebases/tbencode.h"

namespace Tablebases {

namespace {

// A piece code is its type, 1 to 6, plus 8 for black, so the mask strips the colour: a black pawn
// is 9, and 9 & 7 is 1.
constexpr int PawnCode = 1, BlackOffset = 8;
constexpr int PieceMask = 7;

// True when the piece codes of d are exactly the material of e.
bool pieces_match(const TBEntry& e, const PairsData& d) {
  int count[16] = {};
  for (int k = 0; k < e.pieceCount; ++k) ++count[d.pieces[k]];
  return std::memcmp(count, e.material, sizeof(count)) == 0;
}

// Number of pieces of d equal to piece pc.
int count_of(const TBEntry& e, const PairsData& d, int pc) {
  int n = 0;
  for (int k = 0; k < e.pieceCount; ++k) n += d.pieces[k] == pc;
  return n;
}

}  // namespace

// Sets up the material of a code such as "KRPvKR".
TBEntry::TBEntry(const std::string& name) : code(name) {
  static const char Letters[] = "PNBRQK";
  int side = 0;
  for (char c : name) {
    if (c == 'v') {
      side = BlackOffset;
      continue;
    }
    const char* l = std::strchr(Letters, c);
    // strchr also matches the terminating zero, so a zero character in the name has to be rejected
    // separately.
    if (!l || !*l) continue;
    ++material[side + int(l - Letters) + 1];
    ++pieceCount;
  }
  int w = material[PawnCode], b = material[BlackOffset + PawnCode];
  hasPawns = w + b > 0;
  // Kings (type 6) are left out, since a lone king would set the flag even for KNNvK.
  for (int c = 0; c <= BlackOffset; c += BlackOffset)
    for (int pt = 1; pt <= 5; ++pt) hasUniquePieces |= material[c + pt] == 1;
  // When both colours have pawns the one with fewer leads, white on a tie: two white pawns against
  // one black give pawnCount {1, 2}.
  bool whiteLeads = b == 0 || (w > 0 && b >= w);
  pawnCount[0] = std::uint8_t(whiteLeads ? w : b);
  pawnCount[1] = std::uint8_t(whiteLeads ? b : w);
}

// Groups the pieces of d and computes the multiplier of each group.
bool set_groups(const TBEntry& e, PairsData* d, const int order[2], int file) {
  const int n = e.pieceCount;
  // The decrement comes before the test, so 3 joins the first three pieces whatever they are, 2
  // joins the first two, and 0 leaves grouping to equal neighbours alone.
  int firstLen = e.hasPawns ? 0 : e.hasUniquePieces ? 3 : 2;
  int g = 0;
  d->groupLen[0] = 1;
  for (int i = 1; i < n; ++i) {
    if (--firstLen > 0 || d->pieces[i] == d->pieces[i - 1])
      ++d->groupLen[g];
    else
      d->groupLen[++g] = 1;
  }
  const int groups = g + 1;
  // The first zero length marks the end of the groups; set_sizes walks to it to find the table
  // size.
  for (int k = groups; k < 7; ++k) d->groupLen[k] = 0;

  const bool pp = e.hasPawns && e.pawnCount[1];
  if (e.hasPawns) {
    if ((d->pieces[0] & PieceMask) != PawnCode || d->groupLen[0] != e.pawnCount[0] ||
        count_of(e, *d, d->pieces[0]) != e.pawnCount[0])
      return false;
    if (pp && ((d->pieces[d->groupLen[0]] & PieceMask) != PawnCode || d->groupLen[1] != e.pawnCount[1]))
      return false;
  } else if (d->groupLen[0] != (e.hasUniquePieces ? 3 : 2))
    return false;

  int next = pp ? 2 : 1;
  int freeSquares = 64 - d->groupLen[0] - (pp ? d->groupLen[1] : 0);
  bool leadPlaced = false, pawnsPlaced = !pp;
  std::uint64_t idx = 1;
  // k is a position in the multiplication order, and order[] names the positions of the leading
  // groups; the other groups fill the gaps in sequence. KRPvKR with order[0] = 0 gives 6 * 63 * 62
  // * 61 * 60 = 85775760 positions.
  for (int k = 0; next < groups || k == order[0] || k == order[1]; ++k) {
    if (k == order[0]) {
      d->groupIdx[0] = idx;
      idx *= e.hasPawns ? LeadPawnsSize[d->groupLen[0]][file]
                        : e.hasUniquePieces ? UniqueTripleCount : KKCount;
      leadPlaced = true;
    } else if (pp && k == order[1]) {
      d->groupIdx[1] = idx;
      // The other colour's pawns choose among the 48 pawn squares less those the leading pawns
      // occupy.
      idx *= Binomial[d->groupLen[1]][48 - d->groupLen[0]];
      pawnsPlaced = true;
    } else {
      if (next >= groups) return false;
      d->groupIdx[next] = idx;
      idx *= Binomial[d->groupLen[next]][freeSquares];
      freeSquares -= d->groupLen[next];
      ++next;
    }
  }
  // One past the last group holds the product of all group sizes, which set_sizes takes as tbSize.
  d->groupIdx[groups] = idx;
  // Equal order values for both pawn groups, or one beyond the reachable positions, leave a flag
  // unset and reject the layout.
  return leadPlaced && pawnsPlaced;
}

// Reads the header and layout of e's mapped file into its sub-tables.
template <typename Entry>
bool read_layout(Entry& e, const std::uint8_t* file, std::uint64_t size) {
  constexpr bool isDTZ = Entry::Type == DTZ;
  const std::uint8_t* end = file + size;
  std::uint64_t pos = 4;
  // Testing pos <= size first keeps the unsigned subtraction from wrapping.
  auto room = [&](std::uint64_t bytes) { return pos <= size && size - pos >= bytes; };
  auto pad_even = [&]() {
    pos += pos & 1;
    return pos <= size;
  };

  if (!room(1) || bool(file[pos] & 2) != e.hasPawns) return false;
  ++pos;
  const int sides = !isDTZ && !e.symmetric() ? 2 : 1;
  const int files = e.hasPawns ? 4 : 1;
  const bool pp = e.hasPawns && e.pawnCount[1];

  for (int f = 0; f < files; ++f) {
    if (!room(1 + pp + e.pieceCount)) return false;
    const std::uint8_t* o = file + pos;
    pos += 1 + pp;
    for (int side = 0; side < sides; ++side) {
      int order[2] = {(o[0] >> (4 * side)) & 0xF, pp ? (o[1] >> (4 * side)) & 0xF : 0xF};
      PairsData& d = e.sub(side, f);
      // Both sides share these bytes, low nibble for side 0 and high for side 1: 0xE6 reads as 6,
      // then 14. Hence pos moves on once per file, after the side loop.
      for (int k = 0; k < e.pieceCount; ++k) d.pieces[k] = (file[pos + k] >> (4 * side)) & 0xF;
      if (!pieces_match(e, d) || !set_groups(e, &d, order, f)) return false;
    }
    pos += e.pieceCount;
  }
  if (!pad_even()) return false;

  // Needs the groups of the pass above, because set_sizes derives the table size from groupLen and
  // groupIdx.
  for (int f = 0; f < files; ++f)
    for (int side = 0; side < sides; ++side) {
      const std::uint8_t* next = set_sizes(&e.sub(side, f), file + pos, end);
      if (!next) return false;
      pos = std::uint64_t(next - file);
    }

  if constexpr (isDTZ) {
    const std::uint64_t mapStart = pos;
    for (int f = 0; f < files; ++f) {
      if (!(e.pairs[f].flags & Mapped)) continue;
      for (int i = 0; i < 4; ++i) {
        // The length byte must be known to exist before it is read, and the offset must fit the 16
        // bits of mapIdx.
        if (!room(1) || !room(1 + std::uint64_t(file[pos])) || pos - mapStart + 1 > 0xFFFF) return false;
        // Points past the length byte: if the first map holds 5 values, the first two offsets are
        // 1 and 7.
        e.mapIdx[f][i] = std::uint16_t(pos - mapStart + 1);
        pos += 1 + file[pos];
      }
    }
    if (!room(0)) return false;
    e.valueMap = file + mapStart;
    e.valueMapSize = pos - mapStart;
    if (!pad_even()) return false;
  }

  for (int f = 0; f < files; ++f)
    for (int side = 0; side < sides; ++side) {
      PairsData& d = e.sub(side, f);
      // Dividing the remaining bytes avoids the overflow that 6 * sparseIndexSize could cause.
      if (!room(0) || d.sparseIndexSize > (size - pos) / 6) return false;
      d.sparseIndex = file + pos;
      pos += 6 * d.sparseIndexSize;
    }
  for (int f = 0; f < files; ++f)
    for (int side = 0; side < sides; ++side) {
      PairsData& d = e.sub(side, f);
      if (!room(2 * std::uint64_t(d.blockLengthSize))) return false;
      d.blockLength = file + pos;
      pos += 2 * std::uint64_t(d.blockLengthSize);
    }
  for (int f = 0; f < files; ++f)
    for (int side = 0; side < sides; ++side) {
      PairsData& d = e.sub(side, f);
      // Block data starts at a multiple of 64, so 130 becomes 192. Rounding may pass the end of
      // the file, hence room(0) below.
      pos = (pos + 63) & ~std::uint64_t(63);
      // Single-value sub-tables have no blocks, and set_sizes leaves their sizeofBlock unset, so
      // they must skip the division.
      if (d.numBlocks == 0) continue;
      if (!room(0) || std::uint64_t(d.numBlocks) > (size - pos) / d.sizeofBlock) return false;
      d.data = file + pos;
      pos += d.numBlocks * d.sizeofBlock;
    }
  return true;
}

template bool read_layout<WDLEntry>(WDLEntry&, const std::uint8_t*, std::uint64_t);
template bool read_layout<DTZEntry>(DTZEntry&, const std::uint8_t*, std::uint64_t);

}  // namespace Tablebases
