// The index's two records of a game, as the file holds them (index.h gives the file's
// layout): its facts, which let a query pass over games that cannot match, and its header,
// its place in the PGN file with its fixed tag fields.
#ifndef VELTRANE_DATABASE_INDEX_GAME_RECORDS_H
#define VELTRANE_DATABASE_INDEX_GAME_RECORDS_H

#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Trovik::Indexing {

// A ply or ply count kept in a byte: values of 255 and more read as 255 ("late or never").
constexpr std::uint8_t LATE_PLY = 255;

// The pieces of each kind (pawn, knight, bishop, rook, queen) a side starts with, and the
// first of the kind's slots in GameFacts::drops (White's; Black's are 15 later).
constexpr int KindCount[5] = {8, 2, 2, 2, 1};
constexpr int KindSlot[5] = {0, 8, 10, 12, 14};

// What a game's course allows. Plies count positions: ply 0 is the start position, ply p
// the position after p moves. A pawn's first step and a capture cannot be undone, so:
//   - the pawn that starts on square s (a2..h2 are 0..7, a7..h7 are 8..15) stands there
//     exactly at the plies below pawnLeaves[s];
//   - when no promotion happened, a kind of piece (White's pawns, knights, bishops, rooks,
//     queen, then Black's) has lost j of its pieces from ply drops[slot + j - 1] on (slots
//     as KindSlot gives them, Black's 15 later), and every count at every ply is at least
//     its count at the end (finalCount, in the same order of kinds);
//   - a piece stands on a square at some ply only where visited (White's pawn, knight,
//     bishop, rook, queen, king, then Black's) has it.
struct GameFacts {
  std::uint64_t record;          // word offset of the game's record in the database
  std::uint64_t visited[12];     // squares a piece of each kind stood on at some ply
  std::uint8_t pawnLeaves[16];
  std::uint8_t drops[30];
  std::uint8_t finalCount[10];
  std::uint8_t promoted;         // 1 when a pawn was promoted
  std::uint8_t result;           // GameResult as stored in the record
  std::uint16_t plies;           // moves in the record (65535 and more read as 65535)
  std::uint8_t unused[4];
};
static_assert(sizeof(GameFacts) == 168, "GameFacts is a file record");

// Dictionary id of a fixed field that the game does not have.
constexpr std::uint32_t NO_STRING = 0xFFFFFFFF;

// A game's place in the PGN file and its fixed header fields.
struct GameHeader {
  // The game's text in the PGN file: its bytes from its first to its last one that is not
  // white space (the record's offset may point at the blank line before the game).
  std::uint64_t pgnOffset;
  std::uint32_t pgnLength;
  std::uint32_t layout;          // byte offset of the game's tag name list in "layouts"
  std::uint64_t firstValue;      // index of its first tag value in "values"
  std::uint32_t white, black, event, site, round;  // dictionary ids or NO_STRING
  std::uint32_t date;            // year << 9 | month << 5 | day; 0 parts unknown
  std::uint16_t whiteElo, blackElo;                // 0 unknown
  std::uint16_t eco;             // letter (A = 1 .. E = 5) * 100 + number; 0 unknown
  std::uint8_t unused[2];
  std::uint64_t record;          // word offset of the game's record, as in its GameFacts
};
static_assert(sizeof(GameHeader) == 64, "GameHeader is a file record");

// Packed fixed fields read from tag values (0 where the value is not one).
std::uint32_t packed_date(std::string_view text);
std::uint16_t packed_elo(std::string_view text);
std::uint16_t packed_eco(std::string_view text);


// The checksum of a game's text, as the index keeps it.
inline std::uint64_t game_text_hash(const char* text, std::size_t size) {
  return XXH3_64bits(text, size);
}

// The checksum of a record's bytes, as the index keeps it for the first and last one.
std::uint64_t record_hash(const void* bytes, std::size_t size);

}  // namespace Trovik::Indexing

#endif
