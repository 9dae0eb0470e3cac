// Query results: after every thread has scanned its pieces, the main search thread
// merges the threads' matches in file order (pieces in file order), drops the first
// `skip`, keeps at most `limit`, and prints the answer document with the totals.
#ifndef VELTRANE_DATABASE_RESULTS_H
#define VELTRANE_DATABASE_RESULTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "database/trovik.h"

namespace Trovik {

// The answer document (without the final line feed) for the threads' query records, the
// main thread's first; elapsed is the query's time in milliseconds.
std::string result_document(const std::vector<const Data*>& threads, std::int64_t elapsed);

// Ends a query: unmaps the database file once and prints the document under the console
// lock. threads[0] is the main thread's record; startTime as taken by "trovik".
void report(const std::vector<const Data*>& threads, std::int64_t startTime);

}  // namespace Trovik

#endif
