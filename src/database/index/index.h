// The game index: a file written by "make" beside the database ("games.trovik.idx" for
// "games.trovik") that holds, for every stored game in record order, where its record
// and its PGN text lie, all its tags, and a few facts about the game's course that let
// a query pass over games that cannot match without replaying them.
//
// File format (version INDEX_VERSION; all numbers little-endian; every section starts
// on an 8-byte boundary):
//   header (IndexHeader, 336 bytes): magic "VLTINDEX", version, game count, the size of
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
//   copies   per game, the number (32 bits) of the first game it copies (copies.h), its
//            own number when it copies none.
//   openings the stamp of the opening names built into the program that classified the
//            games (opening_names_text.h), then per game its opening's number (16 bits,
//            0 none): the last named position it reached within its first 40 moves.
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

#include "database/common/mapped_file.h"
#include "database/format/record.h"
#include "database/index/database_blocks.h"
#include "database/index/game_records.h"

namespace Trovik {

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
// when the header records do not. The copies come with INDEX_COPIES.
enum IndexParts : unsigned {
  INDEX_FACTS = 1, INDEX_HEADERS = 2, INDEX_TAGS = 4, INDEX_TEXTS = 8, INDEX_COPIES = 16,
  INDEX_ALL = 31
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
  // Game i's named opening, a number of the names built into the program (0: none), with
  // the header records.
  std::uint16_t opening(std::size_t i) const { return openingTable[i]; }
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
  // True when game i copies an earlier game (with INDEX_COPIES).
  bool is_copy(std::size_t i) const { return copyTable[i] != i; }
  // The first game that game i copies, i itself when it copies none (with INDEX_COPIES).
  std::size_t first_copy(std::size_t i) const { return copyTable[i]; }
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
  const std::uint16_t* openingTable = nullptr;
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
  const std::uint32_t* copyTable = nullptr;
  std::shared_ptr<BlockChecks> dbChecks;
};

// Why an index is refused for a database it does not know.
constexpr const char* FOREIGN_INDEX = "does not belong to this database (run make again)";

// The index file name of a database file name.
inline std::string index_name(const std::string& databasePath) { return databasePath + ".idx"; }

}  // namespace Trovik

#endif
