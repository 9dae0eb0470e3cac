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

#include "board/bitboard.h"
#include "board/types.h"

namespace Trovik::Pgn {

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

  // The opening named at the position of that key, NO_OPENING when none is. Whether a
  // game's position is named is hard to guess, so the common cases are told without a
  // branch on the answer: the key at its first place, or a free first place, or a key
  // the filter (small enough to stay in the nearest cache) knows is not in the table.
  OpeningNumber at(Key key) const {
    const std::size_t i = std::size_t(key) & mask;
    const Place& p = places[i];
    const bool maybe = filter[key >> 54] >> (key >> 48 & 63) & 1;
    if (maybe & (p.key != key) & (p.number != NO_OPENING))
      return further(i, key);
    return p.key == key ? p.number : NO_OPENING;  // NO_OPENING at a free place, for the key 0
  }
  // The opening of that number; null for NO_OPENING or a number past the table.
  const NamedOpening* opening(OpeningNumber n) const {
    return n == NO_OPENING || n > list.size() ? nullptr : &list[n - 1];
  }
  std::size_t size() const { return list.size(); }
  // The most plies of a named line: no position after more plies is named.
  std::size_t deepest() const { return deepestPly; }
  // The pawns of a position that stand on their start squares, as 16 bits: White's of the
  // a- to h-file, then Black's. A pawn that leaves its start square never comes back, so
  // the pawns of a game on their start squares only become fewer.
  static unsigned home_pawns(Bitboard whitePawns, Bitboard blackPawns) {
    return unsigned((whitePawns & Rank2BB) >> 8 | (blackPawns & Rank7BB) >> 40);
  }
  // False when no named position can follow, in any moves, a position with these pawns
  // (home_pawns) on their start squares: each named position keeps some pawn there on its
  // start square that has left it.
  bool reachable(unsigned homePawns) const { return reach[homePawns >> 6] >> (homePawns & 63) & 1; }
  // The last named position among the keys of a line, in its order; NO_OPENING when none is.
  OpeningNumber last_along(const std::vector<std::uint64_t>& line) const;

 private:
  NamedOpenings();
  void add(Key key, OpeningNumber n);
  // The look-up of a key that is not at its first place i: the places after it.
  OpeningNumber further(std::size_t i, Key key) const;

  std::vector<NamedOpening> list;
  // The table's places, a power of two of them, at most half used: the key of each beside
  // its opening (NO_OPENING: a free place, whose key is 0), so that a look-up that finds
  // its key reads one cache line.
  struct Place {
    Key key = 0;
    OpeningNumber number = NO_OPENING;
  };
  std::vector<Place> places;
  std::size_t mask = 0;
  // Bit k (the top 16 bits of a key) is set when a named position's key has those bits.
  std::uint64_t filter[1024] = {};
  // Bit h is set when some named position's pawns on their start squares are among h's.
  std::uint64_t reach[1024] = {};
  std::size_t deepestPly = 0;
};

// Appends the opening as the answers write it: {"eco": "B90", "name": "..."}.
void append_opening_json(std::string& out, const NamedOpening& o);

// The text with letter case folded for comparing names: ASCII letters and the Latin-1
// letters (as UTF-8) in lower case, other bytes as they are.
std::string fold_case(std::string_view text);

}  // namespace Trovik::Pgn

#endif
