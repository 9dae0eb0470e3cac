// Running a compiled query on the database's thread pool (work_pool.h), from any thread
// and several at once: each call cuts the file into pieces of its own. "trovik" (in
// one-shot mode and as the command loop's job), "games" and the front-ends (the HTTP
// server, the cluster worker) run their scans here.
#ifndef VELTRANE_DATABASE_QUERY_RUN_H
#define VELTRANE_DATABASE_QUERY_RUN_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "clock.h"
#include "database/trovik.h"

namespace Trovik {

// Scans the compiled query (its database mapped: baseAddress and dbSize set) on exactly
// `threads` threads (at least one; the caller's thread is one of them), the file cut in
// piece_count(query.dbSize, threads) pieces, and returns each thread's record with its
// matches, pieces and explorer counts. A limited answer's totals depend on the cut. Once
// *stop (when given) turns true, the threads end after the pieces they hold: the records
// are then partial.
std::vector<Data> scan_on(const Data& query, std::size_t threads,
                          const std::atomic<bool>* stop = nullptr);

// As scan_on, on no more threads than the file has pieces.
std::vector<Data> scan_query(const Data& query, std::size_t threads,
                             const std::atomic<bool>* stop = nullptr);

// The answer document of the compiled query, exactly as "trovik" prints it (without the
// final line feed), scanned as by scan_on; its time is counted from start. The query
// stays unchanged. A document of a scan stopped by *stop is partial, for the caller to
// throw away.
std::string answer_on(const Data& query, std::size_t threads, TimePoint start,
                      const std::atomic<bool>* stop = nullptr);

// The answer document as above, scanned as by scan_query, timed from the call.
std::string answer_document(const Data& query, std::size_t threads,
                            const std::atomic<bool>* stop = nullptr);

}  // namespace Trovik

#endif
