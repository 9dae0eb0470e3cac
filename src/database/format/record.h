// The record of one game in a database file, as "make" writes it and the scan, the index
// and the shape check read it. A database is its records one after the other, each of
// 16-bit words, little-endian:
//
//   bytes 0..7    the game's byte offset in its PGN file, big-endian (below 2^63)
//   bytes 8..9    the result word: the GameResult (1..4) in its low byte, 0 in its high one
//   bytes 10..    one word per move played, the Move code (never 0), at most MAX_GAME_MOVES
//   last 2 bytes  a 0 word, which ends the record
//
// so a record of n moves has RECORD_HEADER_WORDS + n + 1 words (record_size(n) bytes), and
// the first 0 word after its header ends it.
#ifndef VELTRANE_DATABASE_FORMAT_RECORD_H
#define VELTRANE_DATABASE_FORMAT_RECORD_H

#include <cstddef>
#include <cstdint>

#include "board/types.h"

namespace Trovik::Format {

// Result of a game as stored in a database record.
enum GameResult : std::uint8_t { WHITE_WINS = 1, BLACK_WINS = 2, DRAWN = 3, NO_RESULT = 4 };

// The longest game a record holds (moves).
constexpr int MAX_GAME_MOVES = 1018;

// Words before a record's first move: the offset (4) and the result word.
constexpr std::size_t RECORD_HEADER_WORDS = 5;
constexpr std::size_t RECORD_HEADER_BYTES = 2 * RECORD_HEADER_WORDS;

// The bytes of a record of n moves, its 0 word included.
constexpr std::size_t record_size(std::size_t moves) { return RECORD_HEADER_BYTES + 2 * moves + 2; }

// The moves of a record of `size` bytes (0 for a record too short to hold its header).
constexpr std::size_t record_moves(std::size_t size) {
  return size >= record_size(0) ? (size - record_size(0)) / 2 : 0;
}

// The result stored in a result word.
constexpr GameResult result_of_word(std::uint16_t word) { return GameResult(word & 0x3F); }

// The record at `record` in a mapped database: its result, its first move's word and its
// PGN offset.
inline GameResult record_result(const std::uint16_t* record) { return result_of_word(record[4]); }
inline const std::uint16_t* record_first_move(const std::uint16_t* record) {
  return record + RECORD_HEADER_WORDS;
}
inline std::uint64_t record_offset(const std::uint16_t* record) {
  const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(record);
  std::uint64_t offset = 0;
  for (int i = 0; i < 8; ++i)
    offset = offset << 8 | b[i];
  return offset;
}

// The same of a record's bytes (`bytes` holds at least its header).
constexpr GameResult record_result(const std::uint8_t* bytes) { return result_of_word(bytes[8]); }
constexpr Move record_move(const std::uint8_t* bytes, std::size_t i) {
  return Move(bytes[RECORD_HEADER_BYTES + 2 * i] | bytes[RECORD_HEADER_BYTES + 2 * i + 1] << 8);
}

// Writes a record's header: the offset and the result word.
inline void put_record_header(std::uint8_t* bytes, std::uint64_t offset, GameResult result) {
  for (int i = 7; i >= 0; --i, offset >>= 8)
    bytes[i] = std::uint8_t(offset & 0xFF);
  bytes[8] = std::uint8_t(result);
  bytes[9] = 0;
}

// Writes move i of a record (0, after the last, ends it).
inline void put_record_move(std::uint8_t* bytes, std::size_t i, std::uint16_t code) {
  bytes[RECORD_HEADER_BYTES + 2 * i] = std::uint8_t(code & 0xFF);
  bytes[RECORD_HEADER_BYTES + 2 * i + 1] = std::uint8_t(code >> 8);
}

}  // namespace Trovik::Format

#endif
