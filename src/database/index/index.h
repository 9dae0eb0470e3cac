// The game index: a file written by "make" beside the database ("games.trovik.idx" for
// "games.trovik") that holds, for every stored game in record order, where its record
// and its PGN text lie, all its tags, and a few facts about the game's course that let
// a query pass over games that cannot match without replaying them.
//
// File format (version INDEX_VERSION; all numbers little-endian; every section starts
// on an 8-byte boundary):
//   header (IndexHeader, 312 bytes): magic "VLTINDEX", version, game count, the size of
//     the database it belongs to and a checksum (XXH3, 64 bits) of its first and of its
//     last record, the size of the PGN file and the place of its name, the offset, size
//     and checksum of each section (the XXH3 of the XXH3s of its 1 MiB blocks), and a
//     checksum of the header itself.
//   facts    one GameFacts (168 bytes) per game: the record's word offset in the
//            database, the game's result and length, and its facts (see GameFacts).
//   headers  one GameHeader (64 bytes) per game: the game's byte offset and length in
//            the PGN file, its tags' place in the value table, the fixed fields
//            (dictionary ids of White, Black, Event, Site and Round, the packed date,
//            both ratings, the ECO code) and the record's word offset again, so that a
//            query of header conditions alone reads the header records only.
//   layouts  tag name lists: per list its length then the dictionary ids of the names,
//            in the order the tags stand in the game (games with the same tag names in
//            the same order share one list); a game's header names its list.
//   values   per game, the dictionary ids of its tag values, in its list's order.
//   strings  the dictionary: a count n, n + 1 byte offsets, then the bytes of every
//            distinct tag name and value (each kept once) and the PGN file's name.
//   players, events, sites: the sorted distinct dictionary ids that stand in the White
//            or Black, the Event and the Site fields, so a text condition tests each
//            name once.
//   texts    per game, the XXH3 of its text in the PGN file (as its header places it),
//            so that "games" writes no text that is not the game's.
//   blocks   the XXH3 of each block of DATABASE_BLOCK bytes of the database
//            (database_blocks.h): the index knows its database byte for byte.
// The PGN name is the file name given to "make" without its folder: the PGN file lies in
// the database's folder. An index that does not fit its database (size, first or last
// record, first or last block), whose checksums fail or whose tables point outside
// themselves is refused; the other blocks of the database are checked as the scans that
// use the index read them.
#ifndef VELTRANE_DATABASE_INDEX_INDEX_H
#define VELTRANE_DATABASE_INDEX_INDEX_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/index/database_blocks.h"
#include "database/common/db_file.h"
#include "database/common/id_table.h"
#include "database/common/mapped_file.h"
#include "database/format/record.h"

namespace Trovik {

constexpr std::uint32_t INDEX_VERSION = 5;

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

// Calls f(name, value) for each tag at the start of a game's text, in order; stops at
// the first byte that is neither white space, a comment or escape line, nor a tag.
// Values lose their quotes; \" and \\ stand for " and \. A value is a view of the text, or
// of a copy that lasts until f returns where escapes had to be taken out.
template <typename F> void for_each_tag(const char* p, const char* end, F f);

// One stored game as "make" hands it to the index: computed by describe_game, a pure
// function that any thread may run; the writer reads its tags and appends it.
struct IndexedGame {
  GameFacts facts;                // record filled in by the writer
  GameHeader header;              // its place in the PGN file; the rest filled in by the writer
  const char* tags = nullptr;     // the game's text from its first tag on (the tags are
  const char* tagsEnd = nullptr;  // read from there while the text is still mapped)
  std::uint64_t recordWords = 0;  // the record's size in 16-bit words
  std::uint64_t recordHash = 0;   // checksum of the record's bytes
  std::uint64_t textHash = 0;     // checksum of the game's text as its header places it
};

// Describes a stored game: `record` is the record "make" wrote for it (size bytes),
// [text, textEnd) the game's bytes as the scanner handed them over; pgnOffset is the byte
// offset of text in the PGN file.
IndexedGame describe_game(const char* text, const char* textEnd, std::uint64_t pgnOffset,
                          const std::uint8_t* record, std::size_t size);

// The checksum of a record's bytes, as the index keeps it for the first and last one.
std::uint64_t record_hash(const void* bytes, std::size_t size);

// Collects the games in record order and writes the index file.
class IndexWriter {
 public:
  // pgnName is the PGN file's name without its folder.
  IndexWriter(std::string pgnName, std::uint64_t pgnSize);
  // Appends the next stored game: reads its tags (a repeated tag keeps its first value)
  // into the dictionary and its fixed fields.
  void add(const IndexedGame& game);
  // An empty writer for a run of games to be added here by add_part; any thread may fill it.
  IndexWriter part() const { return IndexWriter(pgnName, pgnSize); }
  // Adds the games of a part, exactly as if they had been added here one by one: each
  // of the part's distinct strings and tag name lists is looked up once, and its tables
  // of games are taken over as they are, their ids changed in place.
  void add_part(IndexWriter&& part);
  // The file's bytes.
  std::vector<std::uint8_t> bytes() const;
  // Hands the file's bytes to `out` in order (straight from the tables).
  void put(RecordWriter& out) const;
  // The checksums of the database's blocks (BlockHasher), for the index to know it by.
  void set_database_blocks(std::vector<std::uint64_t> hashes) { dbBlocks = std::move(hashes); }
  // Writes the file beside the database through a temporary file; false with a reason.
  bool write(const std::string& path, std::string& error) const;

 private:
  // The dictionary id of a string (given with its string_hash), a new one if need be.
  std::uint32_t intern(std::string_view s, std::uint32_t hash);
  std::uint32_t intern(std::string_view s);
  std::string_view string(std::uint32_t id) const {
    return std::string_view(stringBytes.data() + stringStarts[id],
                            stringStarts[id + 1] - stringStarts[id]);
  }
  // The offset in `layouts` of the tag name list, a new one if need be.
  std::uint32_t layout(const std::uint32_t* names, std::size_t count);

  std::string pgnName;
  std::uint64_t pgnSize;
  std::uint64_t dbWords = 0;
  std::uint64_t firstHash = 0, lastHash = 0;
  std::vector<std::uint64_t> dbBlocks;
  // The games' tables in runs, one after the other: a part added keeps its own.
  struct Run {
    std::vector<GameFacts> facts;
    std::vector<GameHeader> headers;
    std::vector<std::uint32_t> values;
    std::vector<std::uint64_t> texts;
  };
  std::vector<Run> runs;
  std::uint64_t games = 0, valueCount = 0;
  std::vector<std::uint32_t> layouts;
  IdTable layoutIds;                         // tag name lists by their offset in layouts
  std::vector<char> stringBytes;             // the dictionary's strings one after the other,
  std::vector<std::uint32_t> stringStarts;   // where each begins (and where the last ends)
  std::vector<std::uint32_t> stringHashes;
  IdTable stringIds;
  std::vector<std::uint8_t> fieldUse;        // per string: 1 player, 2 event, 4 site
  std::vector<std::uint32_t> gameNames;      // the tag names of the game being added
};

// A list of dictionary ids inside the index file.
struct IdList {
  const std::uint32_t* ids = nullptr;
  std::size_t count = 0;
  const std::uint32_t* begin() const { return ids; }
  const std::uint32_t* end() const { return ids + count; }
};

// The parts of an index a reader asks for (the dictionary and the name lists always
// come): the facts, the header records, and with the tags also the header records, the
// tag name lists and values, and the checksums of the games' texts. The facts come too
// when the header records do not.
enum IndexParts : unsigned {
  INDEX_FACTS = 1, INDEX_HEADERS = 2, INDEX_TAGS = 4, INDEX_TEXTS = 8, INDEX_ALL = 15
};

// A read-only view of an index file that was found fitting its database.
class Index {
 public:
  Index() = default;
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Maps and checks "<database>.idx" for the database of dbWords words at db; false with
  // the reason when it is missing, damaged or does not belong to the database.
  // The checks run on up to `threads` threads and cover the parts asked for; facts(),
  // header() and tags() may be used only when their parts were asked for.
  bool open(const std::string& databasePath, const std::uint16_t* db, std::uint64_t dbWords,
            std::string& why, std::size_t threads = 1, unsigned parts = INDEX_ALL);
  // Checks the bytes of an index (which must stay valid and 8-byte aligned while in use).
  bool attach(const std::uint8_t* bytes, std::size_t size, const std::uint16_t* db,
              std::uint64_t dbWords, std::string& why, std::size_t threads = 1,
              unsigned parts = INDEX_ALL);
  // The parts that were checked (and may be used).
  unsigned parts() const { return checkedParts; }

  std::size_t games() const { return gameCount; }
  const GameFacts& facts(std::size_t i) const { return factTable[i]; }
  const GameHeader& header(std::size_t i) const { return headerTable[i]; }
  // The word offset of game i's record (from the facts or the header records).
  std::uint64_t record(std::size_t i) const {
    return factTable ? factTable[i].record : headerTable[i].record;
  }
  // The first game whose record starts at or after the word offset.
  std::size_t game_at_or_after(std::uint64_t word) const;
  // The game's tags (name, value), in the order they stand in the PGN file.
  std::vector<std::pair<std::string_view, std::string_view>> tags(std::size_t i) const;
  // True when some game of the database has a tag of that name.
  bool has_tag_name(std::string_view name) const;
  // A dictionary entry; empty for NO_STRING.
  std::string_view string(std::uint32_t id) const;
  std::size_t string_count() const { return stringCount; }
  // Distinct dictionary ids of the White and Black, Event and Site fields.
  IdList players() const { return playerIds; }
  IdList events() const { return eventIds; }
  IdList sites() const { return siteIds; }
  // The PGN file "make" read: its name (relative to the database's folder), its path
  // (the database's folder joined with it) and its size.
  std::string_view pgn_name() const { return pgnName; }
  std::string pgn_path() const;
  std::uint64_t pgn_size() const { return pgnSize; }
  // The checksum of game i's text (with INDEX_TEXTS), as game_text_hash gives it.
  std::uint64_t text_hash(std::size_t i) const { return textTable[i]; }
  // True when the database's words [from, to) lie in blocks as the index knows them;
  // the blocks not checked yet are checked now, by the calling thread.
  bool database_fits(std::uint64_t from, std::uint64_t to) const { return dbChecks->fit(from, to); }
  // True when a block of the database was found unlike the one the index knows.
  bool database_changed() const { return dbChecks && dbChecks->failed(); }
  // Takes over the blocks checked by another index of the same file on the same mapping.
  void share_checks(const Index& other) { dbChecks = other.dbChecks; }
  // The index file's path (as open was given it; empty for attached bytes).
  const std::string& path() const { return filePath; }

 private:
  void release();

  MappedFile file;  // the index file, when opened from one
  std::string folder, filePath;
  std::size_t gameCount = 0;
  unsigned checkedParts = 0;
  const GameFacts* factTable = nullptr;
  const GameHeader* headerTable = nullptr;
  const std::uint32_t* layoutTable = nullptr;
  std::size_t layoutWords = 0;
  const std::uint32_t* valueTable = nullptr;
  std::size_t valueCount = 0;
  const std::uint32_t* stringOffsets = nullptr;
  const char* stringBytes = nullptr;
  std::size_t stringCount = 0;
  IdList playerIds, eventIds, siteIds;
  std::string_view pgnName;
  std::uint64_t pgnSize = 0;
  const std::uint64_t* textTable = nullptr;
  std::shared_ptr<BlockChecks> dbChecks;
};

// The checksum of a game's text, as the index keeps it.
inline std::uint64_t game_text_hash(const char* text, std::size_t size) { return XXH3_64bits(text, size); }

// Why an index is refused for a database it does not know.
constexpr const char* FOREIGN_INDEX = "does not belong to this database (run make again)";

// The index file name of a database file name.
inline std::string index_name(const std::string& databasePath) { return databasePath + ".idx"; }

// The bytes the tag reader looks for: white space, the bytes that end a tag name, and
// those that end or interrupt a tag value.
namespace TagBytes {
enum : std::uint8_t { SPACE = 1, NAME_END = 2, VALUE_STOP = 4 };
constexpr std::uint8_t class_of(unsigned char c) {
  return std::uint8_t((c == ' ' || c == '\t' || c == '\n' || c == '\r' ? SPACE | NAME_END : 0) |
                      (c == '"' || c == ']' ? NAME_END : 0) |
                      (c == '"' || c == '\n' || c == '\\' ? VALUE_STOP : 0));
}
struct Table {
  std::uint8_t classes[256];
  constexpr Table() : classes() {
    for (int c = 0; c < 256; ++c)
      classes[c] = class_of(static_cast<unsigned char>(c));
  }
};
inline constexpr Table Classes;
inline bool is(char c, std::uint8_t what) { return Classes.classes[static_cast<unsigned char>(c)] & what; }
}  // namespace TagBytes

template <typename F> void for_each_tag(const char* p, const char* end, F f) {
  using TagBytes::is;
  std::string value;
  while (p < end) {
    if (is(*p, TagBytes::SPACE)) {
      ++p;
      continue;
    }
    if (*p == '{' || *p == ';' || *p == '%') {  // a comment or escape line among the tags
      const char close = *p == '{' ? '}' : '\n';
      while (p < end && *p != close)
        ++p;
      p += p < end;
      continue;
    }
    if (*p != '[')
      return;
    const char* name = ++p;
    while (p < end && !is(*p, TagBytes::NAME_END))
      ++p;
    const std::string_view tagName(name, std::size_t(p - name));
    while (p < end && is(*p, TagBytes::SPACE))
      ++p;
    if (p >= end || *p != '"') {  // no value: the tag is passed over
      while (p < end && *p != ']' && *p != '\n')
        ++p;
      p += p < end && *p == ']';
      continue;
    }
    const char* valueStart = ++p;
    bool escaped = false;
    for (;;) {
      while (p < end && !is(*p, TagBytes::VALUE_STOP))
        ++p;
      if (p >= end || *p != '\\')
        break;
      const bool pair = p + 1 < end && (p[1] == '"' || p[1] == '\\');
      escaped |= pair;
      p += 1 + pair;
    }
    std::string_view tagValue(valueStart, std::size_t(p - valueStart));
    if (escaped) {
      value.clear();
      for (const char* q = valueStart; q < p; ++q) {
        if (*q == '\\' && q + 1 < p && (q[1] == '"' || q[1] == '\\'))
          ++q;
        value += *q;
      }
      tagValue = value;
    }
    while (p < end && *p != ']' && *p != '\n')
      ++p;
    p += p < end && *p == ']';
    if (!tagName.empty())
      f(tagName, tagValue);
  }
}

}  // namespace Trovik

#endif
