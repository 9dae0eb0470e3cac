// The named openings built into the program (data/opening-names): each opening line is
// played once, at first use, and the position it reaches is known by its key (pieces, side
// to move, castling rights, en-passant square: Position::key()), so that any game or
// line that reaches it, in any move order, is named by it. When several lines reach one
// position under different names, the first line of the data names it.
#ifndef VELTRANE_DATABASE_PGN_NAMED_OPENINGS_H
#define VELTRANE_DATABASE_PGN_NAMED_OPENINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/types.h"

namespace Trovik {

// An opening's number: its line among the data's opening lines, from 1 (the index keeps
// it); NO_OPENING for none.
using OpeningNumber = std::uint16_t;
constexpr OpeningNumber NO_OPENING = 0;

// The plies in which "make" looks for named positions: a game's first 40 moves of each side.
constexpr int OPENING_PLIES = 80;

struct NamedOpening {
  std::string_view eco, name;
};

class NamedOpenings {
 public:
  // The table, built by the first caller (any thread may call it).
  static const NamedOpenings& get();

  // The opening named at the position of that key, NO_OPENING when none is. Most positions
  // of a game are not named: the filter, small enough to stay in the nearest cache, tells
  // most of them without a look at the table.
  OpeningNumber at(Key key) const {
    if (!(filter[key >> 54] >> (key >> 48 & 63) & 1))
      return NO_OPENING;
    for (std::size_t i = std::size_t(key) & mask;; i = (i + 1) & mask) {
      if (keys[i] == key)
        return numbers[i];
      if (numbers[i] == NO_OPENING)
        return NO_OPENING;
    }
  }
  // The opening of that number; null for NO_OPENING or a number past the table.
  const NamedOpening* opening(OpeningNumber n) const {
    return n == NO_OPENING || n > list.size() ? nullptr : &list[n - 1];
  }
  std::size_t size() const { return list.size(); }
  // The most plies of a named line: no position after more plies is named.
  std::size_t deepest() const { return deepestPly; }
  // The last named position among the keys of a line, in its order; NO_OPENING when none is.
  OpeningNumber last_along(const std::vector<std::uint64_t>& line) const;

 private:
  NamedOpenings();
  void add(Key key, OpeningNumber n);

  std::vector<NamedOpening> list;
  // The table's places, a power of two of them, at most half used: the key of each and its
  // opening (NO_OPENING: a free place), apart so that the keys a look-up reads lie close.
  std::vector<Key> keys;
  std::vector<OpeningNumber> numbers;
  std::size_t mask = 0;
  // Bit k (the top 16 bits of a key) is set when a named position's key has those bits.
  std::uint64_t filter[1024] = {};
  std::size_t deepestPly = 0;
};

// Appends the opening as the answers write it: {"eco": "B90", "name": "..."}.
void append_opening_json(std::string& out, const NamedOpening& o);

// The text with letter case folded for comparing names: ASCII letters and the Latin-1
// letters (as UTF-8) in lower case, other bytes as they are.
std::string fold_case(std::string_view text);

}  // namespace Trovik

#endif
