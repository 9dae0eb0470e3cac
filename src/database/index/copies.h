// Copies of a game in one database: games with the same moves (every move code) and the
// same result between the same White and Black, their names compared without letter case
// (A to Z), blanks and the first comma, so "Carlsen,M", "carlsen, m" and "Carlsen M" are
// one name. "make" keys each game while it describes it, takes the games of equal keys
// for copies as it collects them in file order, and once the database is written
// compares each copy with its first in the records and the names.
#ifndef VELTRANE_DATABASE_INDEX_COPIES_H
#define VELTRANE_DATABASE_INDEX_COPIES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "database/common/id_table.h"

namespace Trovik {

// The hash of a player's name as copies compare it.
std::uint64_t name_key(std::string_view name);
// True when two names are the same as copies compare them.
bool same_name(std::string_view a, std::string_view b);
// The hash of a record's result and moves (the record of `size` bytes at `record`).
std::uint64_t moves_key(const std::uint8_t* record, std::size_t size);
// A game's key, from its moves_key and its players' name_keys.
std::uint64_t game_key(std::uint64_t moves, std::uint64_t white, std::uint64_t black);

// The games taken in file order by their keys: each one the copy of the first earlier
// game of its key, or an original. Then confirmed exactly in their records and names.
class CopyFinder {
 public:
  // The next game, by its game_key.
  void add(std::uint64_t key);
  // Makes the copies exact: same(a, b) tells whether the earlier game a and the game b,
  // whose keys are equal, are the same game (it is called on up to `threads` threads of
  // the work pool at once). Each copy is compared with its first; only where one differs
  // are the games found again, compared in full. Returns the number of copies.
  std::size_t confirm(const std::function<bool(std::uint32_t, std::uint32_t)>& same,
                      std::size_t threads);
  // For each game, the first game it copies, or itself when it copies none.
  const std::vector<std::uint32_t>& firsts() const { return first; }

 private:
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> first;
  IdTable originals;  // the games that copy none, by their keys
};

}  // namespace Trovik

#endif
