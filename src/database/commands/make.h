// The "make" command: scans a PGN file, decodes each game's moves and writes one record
// per stored game (see pgn/recorder.h) to the database file "<name>.trovik" and its entry
// to the index file "<name>.trovik.idx" (see index/index.h), then prints the statistics.
#ifndef VELTRANE_DATABASE_COMMANDS_MAKE_H
#define VELTRANE_DATABASE_COMMANDS_MAKE_H

#include <cstdint>
#include <istream>
#include <string>

#include "database/pgn/import.h"

namespace Parser {

// Fills the scanner tables and sets the start position RootPos; run once at start-up.
void init();

// The database file name of a PGN file name: the path up to the last "." of its file name
// (a leading "." does not count) plus ".trovik".
std::string database_name(const std::string& pgnName);

// The statistics document printed by "make" (without the final line feed).
std::string statistics(const MakeStats& stats, std::uint64_t pgnSize, std::int64_t elapsed,
                       const std::string& dbName, std::uint64_t dbSize);

// The "make" command with the rest of its line, built on `threads` threads. A packed PGN
// file, or standard input ("-" NAME, in a one-shot command only), is first written to a
// PGN file (see unpack.h). Returns false, with the message on standard error, on a
// missing file name, an unreadable PGN file, a packed file or input that cannot be
// unpacked, a bad first offset, a database name that is the input file or a database that
// cannot be written.
bool make_command(std::istream& args, std::size_t threads, bool oneShot);

}  // namespace Parser

#endif
