// Reading a whole PGN text into database records on several threads. The text is cut
// into chunks just before lines that open a game's tags; each thread reads a chunk with
// a scanner of its own that starts there as at the start of a text, and decodes its
// games. The chunks are then taken in file order: a chunk counts only when the scan of
// the chunks before it ends exactly where it starts, between games, in the state its
// scanner started from; otherwise it is read again from where that scan ended. So the
// records, the reports and the counts are those of one scan from the first byte to the
// last, for every text (a cut inside a comment, a variation or a broken game is read
// again, in order).
#ifndef VELTRANE_DATABASE_PGN_IMPORT_H
#define VELTRANE_DATABASE_PGN_IMPORT_H

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "database/common/db_file.h"

namespace Trovik {
class IndexWriter;
}

namespace Parser {

struct MakeStats {
  std::int64_t games = 0;
  std::int64_t moves = 0;
  std::size_t corrected = 0;
  std::int64_t skipped = 0;  // broken games (counted in `games` too)
  std::int64_t duplicates = 0;  // stored games that copy an earlier one (set by "make")
};

struct ImportOptions {
  std::size_t threads = 1;
  std::size_t chunkSize = 0;     // bytes per chunk at least; 0: chosen from the size and threads
  std::ostream* log = nullptr;   // reports on games not stored; null: standard error
  bool showProgress = false;     // a progress line on standard error
  Trovik::IndexWriter* index = nullptr;  // receives every stored game's entry, in file order
  std::uint64_t offsetBase = 0;  // added to every game's offset: the text's place in a bigger file
};

// Scans the PGN bytes and writes the records in file order. The first game gets the offset
// firstOffset, the others their offset in the text, each plus options.offsetBase. The
// threads also describe the stored games for the index (see index/writer.h).
void build_database(const char* begin, const char* end, std::uint64_t firstOffset,
                    RecordWriter& db, MakeStats& stats, const ImportOptions& options = {});

}  // namespace Parser

#endif
