// Running a compiled query on the database's thread pool.
#include "database/scan/run.h"

#include <algorithm>
#include <vector>

#include "clock.h"
#include "database/scan/index_use.h"
#include "database/scan/results.h"
#include "database/scan/scan.h"
#include "database/common/work_pool.h"

namespace Trovik::Scan {

namespace {

// Threads beyond the file's chunks would find nothing to take.
std::size_t fitting_threads(const Querying::Query& query, std::size_t threads) {
  return std::max<std::size_t>(1, std::min(threads, chunk_count(query.dbSize, 1)));
}

// The records of the threads' scans of the query; they point to it.
std::vector<ThreadRecord> scan_once(const Querying::Query& query, std::size_t threads,
                                    const std::atomic<bool>* stop,
                                    const std::function<void()>* pause) {
  Chunks chunks;
  chunks.plan(query, chunk_count(query.dbSize, threads), threads, stop, pause);
  std::vector<ThreadRecord> records(threads, ThreadRecord(query));
  Common::run_parallel(threads, [&chunks, &records](std::size_t i) { chunks.scan(records[i]); });
  return records;
}

// True when a scan of these records found the database unlike the index it used.
bool index_mismatch(const std::vector<ThreadRecord>& records) {
  return std::any_of(records.begin(), records.end(),
                     [](const ThreadRecord& d) { return d.indexMismatch; });
}

std::string document(const std::vector<ThreadRecord>& records, TimePoint start) {
  std::vector<const ThreadRecord*> ptrs;
  for (const ThreadRecord& d : records)
    ptrs.push_back(&d);
  return result_document(ptrs, now() - start);
}

}  // namespace

std::string answer_on(const Querying::Query& query, std::size_t threads, TimePoint start,
                      ScanNotes& notes, const std::atomic<bool>* stop,
                      const std::function<void()>* pause) {
  threads = std::max<std::size_t>(threads, 1);
  const std::vector<ThreadRecord> records = scan_once(query, threads, stop, pause);
  if (!index_mismatch(records))
    return document(records, start);
  notes.warning = changed_database_warning(*query.index);
  Querying::Query plain = query;
  if (!use_index(plain, nullptr, notes.error))
    return "";
  return document(scan_once(plain, threads, stop, pause), start);
}

std::string answer_document(const Querying::Query& query, std::size_t threads, ScanNotes& notes,
                            const std::atomic<bool>* stop,
                            const std::function<void()>* pause) {
  return answer_on(query, fitting_threads(query, threads), now(), notes, stop, pause);
}

}  // namespace Trovik::Scan
