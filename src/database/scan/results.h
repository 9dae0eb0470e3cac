// Query results: after every thread has scanned its chunks, the threads' matches are
// merged in file order (chunks in file order), the first `skip` dropped and at most
// `limit` kept, and the answer document is written with the totals.
#ifndef VELTRANE_DATABASE_SCAN_RESULTS_H
#define VELTRANE_DATABASE_SCAN_RESULTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "database/scan/thread_record.h"

namespace Trovik {

// The answer document (without the final line feed) for the threads' records (all of one
// query, whose settings are read through the first one); elapsed is the query's time in
// milliseconds.
std::string result_document(const std::vector<const ThreadRecord*>& threads, std::int64_t elapsed);

}  // namespace Trovik

#endif
