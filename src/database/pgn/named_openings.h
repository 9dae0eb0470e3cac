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

  // The opening named at the position of that key, NO_OPENING when none is.
  OpeningNumber at(Key key) const {
    for (std::size_t i = std::size_t(key) & mask;; i = (i + 1) & mask) {
      if (slots[i].key == key)
        return slots[i].number;
      if (slots[i].number == NO_OPENING)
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
  // The last named position among the keys, in their order; NO_OPENING when none is.
  OpeningNumber last_along(const std::vector<std::uint64_t>& keys) const;

 private:
  NamedOpenings();
  void add(Key key, OpeningNumber n);

  struct Slot {
    Key key;
    OpeningNumber number;  // NO_OPENING: a free slot
  };
  std::vector<NamedOpening> list;
  std::vector<Slot> slots;  // a power of two of them, at most a quarter used
  std::size_t mask = 0;
  std::size_t deepestPly = 0;
};

// Appends the opening as the answers write it: {"eco": "B90", "name": "..."}.
void append_opening_json(std::string& out, const NamedOpening& o);

// The text with letter case folded for comparing names: ASCII letters and the Latin-1
// letters (as UTF-8) in lower case, other bytes as they are.
std::string fold_case(std::string_view text);

}  // namespace Trovik

#endif
