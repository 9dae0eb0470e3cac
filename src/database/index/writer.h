// The index writer: each stored game described as "make" hands it over, collected in
// record order (in parts that threads fill and that are added in file order) and written
// as the index file.
#ifndef VELTRANE_DATABASE_INDEX_WRITER_H
#define VELTRANE_DATABASE_INDEX_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/common/db_file.h"
#include "database/common/id_table.h"
#include "database/index/copies.h"
#include "database/index/game_records.h"

namespace Trovik {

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
  std::uint64_t movesKey = 0;     // moves_key of the record (copies.h)
  std::uint16_t opening = 0;      // the game's named opening, as the recorder found it
};

// Describes a stored game: `record` is the record "make" wrote for it (size bytes),
// [text, textEnd) the game's bytes as the scanner handed them over; pgnOffset is the byte
// offset of text in the PGN file; opening the number of its named opening, as the
// recorder found it (GameRecorder::last_opening).
IndexedGame describe_game(const char* text, const char* textEnd, std::uint64_t pgnOffset,
                          const std::uint8_t* record, std::size_t size, std::uint16_t opening);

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
  // Confirms the copies found among the games by their keys (copies.h) in the database's
  // words as they were written for the games, on up to `threads` threads, and returns how
  // many games copy an earlier one. Called before the index is written: the index holds,
  // for every game, the first game it copies.
  std::size_t confirm_copies(const std::uint16_t* db, std::size_t threads);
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
  // The key by which copies of the game are found (copies.h), from its moves and the
  // names of its header.
  std::uint64_t copy_key(const IndexedGame& game, const GameHeader& header);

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
    std::vector<std::uint64_t> copyKeys;
    std::vector<std::uint16_t> openings;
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
  // Takes the copy keys of the runs not yet taken (those of the games added since).
  void take_copy_keys();
  std::size_t copyRuns = 0, copyGames = 0;   // runs, and games of the last one, taken
  CopyFinder copies;
  std::vector<std::uint64_t> nameKeys;       // per string, its name_key once taken
};

}  // namespace Trovik

#endif
