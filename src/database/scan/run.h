// Running a compiled query on the database's thread pool (work_pool.h), from any thread
// and several at once: each call cuts the file into chunks of its own. "trovik" (in
// one-shot mode and as the command loop's job) and the HTTP server's queries run their
// scans here; "games" shares its chunks out itself (games.cpp), a chunk at a time.
#ifndef VELTRANE_DATABASE_SCAN_RUN_H
#define VELTRANE_DATABASE_SCAN_RUN_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "clock.h"
#include "database/query/records.h"

namespace Trovik::Scan {

// What a scan has to say besides its answer: the warning of an index that a scan found
// unlike its database, and the reason when the query cannot do without it.
struct ScanNotes {
  std::string warning;  // "Warning: ...; every game is replayed", or empty
  std::string error;    // the refusal (as use_index gives it), or empty
};

// The answer document of the compiled query (its database mapped: baseAddress and dbSize
// set), exactly as "trovik" prints it (without the final line feed), with its notes (an
// empty document with notes.error set for a refused one); its time is counted from start.
// It is scanned on exactly `threads` threads (at least one; the caller's thread is one of
// them), the file cut in chunk_count(query.dbSize, threads) chunks: a limited answer's
// totals depend on the cut. Once *stop (when given) turns true, the threads end within a
// few games: a document of a scan so stopped is partial, for the caller to throw away.
// The threads call *pause (when given) between chunks and games (Chunks::plan).
// Where the scan finds the database unlike its index, it is run again without the
// index and notes.warning tells of it; a query that needs the index (header conditions,
// "headers") is then refused in notes.error. The query stays unchanged.
std::string answer_on(const Querying::Query& query, std::size_t threads, TimePoint start,
                      ScanNotes& notes, const std::atomic<bool>* stop = nullptr,
                      const std::function<void()>* pause = nullptr);

// The answer document as above, on no more threads than the file has chunks, timed from
// the call.
std::string answer_document(const Querying::Query& query, std::size_t threads, ScanNotes& notes,
                            const std::atomic<bool>* stop = nullptr,
                            const std::function<void()>* pause = nullptr);

}  // namespace Trovik::Scan

#endif
