// The shape of a database's first records.
#include "database/format/db_shape.h"

#include <cstring>

#include "database/format/index_format.h"
#include "database/format/record.h"

namespace Trovik::Format {

namespace {

// The records checked: enough to tell a database from other bytes, few enough to cost
// nothing.
constexpr int CHECKED_RECORDS = 8;

std::uint16_t word(const std::uint8_t* bytes, std::size_t at) {
  return std::uint16_t(bytes[2 * at] | bytes[2 * at + 1] << 8);
}

// True when the first records (all of them in a shorter file) have the database's shape.
// Their offsets need not grow: databases can be joined, and "make" gives the first game
// of a file the offset it is told.
bool has_records(const std::uint8_t* bytes, std::size_t size) {
  if (size % 2)
    return false;
  const std::size_t words = size / 2;
  std::size_t r = 0;
  for (int n = 0; n < CHECKED_RECORDS && r < words; ++n) {
    const std::uint16_t result = r + RECORD_HEADER_WORDS < words ? word(bytes, r + 4) : 0;
    if (result < 1 || result > 4 || bytes[2 * r] & 0x80)  // offsets are below 2^63
      return false;
    std::size_t x = r + RECORD_HEADER_WORDS;
    for (; x < words && x <= r + RECORD_HEADER_WORDS + std::size_t(MAX_GAME_MOVES); ++x) {
      const std::uint16_t m = word(bytes, x);
      if (m == 0)
        break;
      if (from_sq(Move(m)) == to_sq(Move(m)))  // a move from a square to itself
        return false;
    }
    if (x >= words || word(bytes, x) != 0)
      return false;
    r = x + 1;
  }
  return true;
}

// True when the text opens, after white space and a byte order mark, with a tag or a
// move number.
bool looks_like_pgn(const std::uint8_t* bytes, std::size_t size) {
  std::size_t at = 0;
  auto blanks = [&] {
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' ||
                         bytes[at] == '\r' || bytes[at] == '\f' || bytes[at] == '\v'))
      ++at;
  };
  blanks();
  if (size - at >= 3 && std::memcmp(bytes + at, "\xEF\xBB\xBF", 3) == 0)
    at += 3;
  blanks();
  return at < size && (bytes[at] == '[' || (bytes[at] >= '0' && bytes[at] <= '9'));
}

}  // namespace

std::string not_a_database(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  const std::string refusal = path + " is not a database made by make";
  if (size >= sizeof(IndexMagic) && std::memcmp(bytes, IndexMagic, sizeof(IndexMagic)) == 0) {
    const std::string suffix = ".idx";
    const bool named = path.size() > suffix.size() &&
                       path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    return refusal + "; it looks like an index file: give its database" +
           (named ? ", " + path.substr(0, path.size() - suffix.size()) : std::string());
  }
  if (has_records(bytes, size))
    return "";
  return looks_like_pgn(bytes, size) ? refusal + "; it looks like a PGN file: run make first"
                                     : refusal;
}

}  // namespace Trovik::Format
