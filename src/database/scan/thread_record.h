// What one scan thread finds: the matches, chunks, moves and explorer counts of the
// chunks it scanned, beside the compiled query that all the threads of a scan share. The
// threads' records are merged in file order into the answer (results.h).
#ifndef VELTRANE_DATABASE_SCAN_THREAD_RECORD_H
#define VELTRANE_DATABASE_SCAN_THREAD_RECORD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "database/query/records.h"
#include "database/scan/explorer.h"

namespace Trovik::Scan {

// A matching game: its offset in the PGN file and the ply of each condition's match.
struct MatchingGame {
  std::uint64_t ofs = 0;
  std::uint64_t record = 0;  // word offset of the game's record in the database
  std::vector<std::uint64_t> plies;
  std::uint64_t orderKey = 0;  // its place in the query's order (list_order.h)
};

// One chunk of the file as a thread scanned it: its place among the chunks, its matches
// (matchCount of them from firstMatch on in the thread's matches) and its moves.
struct ScannedChunk {
  std::size_t index = 0;
  std::size_t firstMatch = 0;
  std::size_t matchCount = 0;
  std::uint64_t found = 0;  // every match of the chunk, listed or not
  std::uint64_t moves = 0;
  // The chunk's first match in file order, listed or not (an ordered list may not keep it),
  // for the explorer to name the position by; its record is kept only then.
  MatchingGame first;
};

// A thread's record: the query it runs (not its own: the query outlives the record) and
// what the scan filled in.
struct ThreadRecord {
  explicit ThreadRecord(const Querying::Query& q) : query(&q) {}

  const Querying::Query* query;
  std::uint64_t movesScanned = 0;      // the moves replayed
  bool indexMismatch = false;          // a block read is not the one the index knows
                                       // (index_use.h)
  std::vector<MatchingGame> matches;   // in file order
  std::vector<ScannedChunk> chunks;    // in file order
  NextMoveTally nextMoveTally;         // filled with nextMoves
};

}  // namespace Trovik::Scan

#endif
