// The games themselves: "games DB QUERY" writes the PGN text of a query's listed matches
// (after skip and limit), in file order, each game's bytes exactly as the PGN file holds
// them (from its first tag to its last character that is not white space), with one
// blank line between games, so that the output is itself a PGN file. The index names the
// PGN file that "make" read and where each game's text lies in it.
#ifndef VELTRANE_DATABASE_COMMANDS_GAMES_H
#define VELTRANE_DATABASE_COMMANDS_GAMES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "database/common/mapped_file.h"
#include "database/query/records.h"

namespace Trovik {

class Index;

// Takes the output in consecutive chunks; returns false when it cannot take more (the
// writing then stops).
using TextSink = std::function<bool(const char* bytes, std::size_t size)>;

// Writes the PGN text of the compiled query's listed matches to `sink`. The query's
// database is mapped (baseAddress, dbSize), `index` is its index, opened with all its
// parts, and [pgn, pgn + pgnSize) the mapped PGN file it names. The scan runs on
// `threads` threads of its own while the calling thread writes, so any thread may call
// this, several at once; the chunks of the file wait for their turn in a window of a few
// per thread, so memory stays bounded however many games are written. "next-moves" plays
// no part. Returns false with the reason when the sink refuses the text, the index does
// not place a game, a game's text is not the one "make" read (the PGN file was written
// since) or a chunk of the database is not the one the index knows; the games before
// it have then been handed to the sink, or some of them.
bool write_games(const Query& query, const Index& index, const char* pgn, std::uint64_t pgnSize,
                 std::size_t threads, const TextSink& sink, std::string& error);

// The text of the index's game i (whose record gives the PGN offset ofs) in the mapped
// PGN file [pgn, pgn + pgnSize): from its first tag to its last character that is not
// white space. False with the reason when the index places it outside the file or the
// text is not the one "make" read.
bool game_text(const Index& index, std::size_t i, std::uint64_t ofs, const char* pgn,
               std::uint64_t pgnSize, std::string_view& text, std::string& error);

// The PGN file that "make" read for an index, mapped read-only for as long as it lives.
struct PgnFile {
  // Maps the file the index names; false with the reason when it is missing, cannot be
  // mapped or its size is not the one "make" read.
  bool map(const Index& index, std::string& why);

  const char* bytes = nullptr;
  std::uint64_t size = 0;
  MappedFile file;
};

// "games DB QUERY": maps the database, compiles the query (warnings as "trovik" gives
// them), opens the index and the PGN file it names, and writes the games to standard
// output; `threads` scan. Returns false with a message on standard error when a file is
// missing or does not fit (a PGN file whose size or games' text is not the one "make"
// read, an index of another database), the query is refused or the output cannot be
// written.
bool games_command(std::istream& args, bool oneShot, std::size_t threads);

}  // namespace Trovik

#endif
