// The "make" command: scans a PGN file, decodes each game's moves and writes one record
// per stored game to the database file "<name>.trovik" and its entry to the index file
// "<name>.trovik.idx" (see database/index.h), then prints the statistics.
//
// Record of a game of n moves (12 + 2n bytes, no file header, no padding):
//   bytes 0..7        game offset in the PGN file, unsigned 64-bit, big-endian
//   bytes 8..9        result, 16-bit little-endian: 1 White won, 2 Black won, 3 draw, 4 none
//   bytes 10..9+2n    the moves, engine 16-bit Move codes, little-endian, never 0
//   bytes 10+2n..     0: end of the game
// Only games from the standard start position whose every move decodes are stored.
#ifndef VELTRANE_DATABASE_MAKE_H
#define VELTRANE_DATABASE_MAKE_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "database/db_file.h"
#include "database/index.h"
#include "database/pgn_scanner.h"

namespace Parser {

// Fills the scanner tables and sets the start position RootPos; run once at start-up.
void init();

// Decodes one game and writes its record when it is to be stored, and then, with an
// index, its index entry (pgnOffset: the byte offset of game.text in the PGN file).
void parse_game(const GameText& game, RecordWriter& db, std::size_t& corrected,
                Trovik::IndexWriter* index = nullptr, std::uint64_t pgnOffset = 0);

struct MakeStats {
  std::int64_t games = 0;
  std::int64_t moves = 0;
  std::size_t corrected = 0;
};

// Scans the PGN bytes and writes the records; false (with the report) on a scanner error.
// With showProgress, a progress line on standard error is kept up to date meanwhile;
// with an index writer, every stored game is also added to the index.
bool build_database(const char* begin, const char* end, std::uint64_t firstOffset,
                    RecordWriter& db, MakeStats& stats, std::string& error,
                    bool showProgress = false, Trovik::IndexWriter* index = nullptr);

// The database file name of a PGN file name: the path up to the last "." of its file name
// (a leading "." does not count) plus ".trovik".
std::string database_name(const std::string& pgnName);

// The statistics document printed by "make" (without the final line feed).
std::string statistics(const MakeStats& stats, std::uint64_t pgnSize, std::int64_t elapsed,
                       const std::string& dbName, std::uint64_t dbSize);

// The "make" command with the rest of its line. Returns false, with the message on
// standard error, on a missing file name, an unreadable PGN file, a bad first offset, a
// database name that is the input file, a scanner error or a database that cannot be
// written.
bool make_command(std::istream& args);

}  // namespace Parser

#endif
