// Running a compiled query outside the engine's thread pool. "trovik" in the command
// loop scans on the pool's threads; the front-ends (the HTTP server, the cluster worker)
// and "games" call these functions instead, from any thread and several at once: each
// call cuts the file into pieces of its own and scans them on the database's thread pool
// (work_pool.h).
#ifndef VELTRANE_DATABASE_QUERY_RUN_H
#define VELTRANE_DATABASE_QUERY_RUN_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "database/trovik.h"

namespace Trovik {

// Scans the compiled query (its database mapped: baseAddress and dbSize set) on
// `threads` threads (at least one; the caller's thread is one of them) and returns each
// thread's record with its matches, pieces and explorer counts. Once *stop (when given)
// turns true, the threads end after the pieces they hold: the records are then partial.
std::vector<Data> scan_query(const Data& query, std::size_t threads,
                             const std::atomic<bool>* stop = nullptr);

// The answer document of the compiled query, exactly as "trovik" prints it (without the
// final line feed), scanned on `threads` threads. The query stays unchanged. A document
// of a scan stopped by *stop is partial, for the caller to throw away.
std::string answer_document(const Data& query, std::size_t threads,
                            const std::atomic<bool>* stop = nullptr);

}  // namespace Trovik

#endif
