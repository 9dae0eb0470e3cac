// Running a compiled query on the database's thread pool.
#include "database/scan/run.h"

#include <algorithm>

#include "clock.h"
#include "database/scan/index_use.h"
#include "database/scan/results.h"
#include "database/scan/scan.h"
#include "database/common/work_pool.h"

namespace Trovik {

namespace {

// Threads beyond the file's chunks would find nothing to take.
std::size_t fitting_threads(const Data& query, std::size_t threads) {
  return std::max<std::size_t>(1, std::min(threads, chunk_count(query.dbSize, 1)));
}

std::vector<Data> scan_once(const Data& query, std::size_t threads, const std::atomic<bool>* stop) {
  Chunks chunks;
  chunks.plan(query, chunk_count(query.dbSize, threads), threads, stop);
  std::vector<Data> records(threads, query);
  run_parallel(threads, [&chunks, &records](std::size_t i) { chunks.scan(records[i]); });
  return records;
}

}  // namespace

bool index_mismatch(const std::vector<const Data*>& records) {
  return std::any_of(records.begin(), records.end(), [](const Data* d) { return d->indexMismatch; });
}

std::vector<Data> scan_on(const Data& query, std::size_t threads, ScanNotes& notes,
                          const std::atomic<bool>* stop) {
  threads = std::max<std::size_t>(threads, 1);
  std::vector<Data> records = scan_once(query, threads, stop);
  std::vector<const Data*> scanned;
  for (const Data& d : records)
    scanned.push_back(&d);
  if (!index_mismatch(scanned))
    return records;
  notes.warning = changed_database_warning(*query.index);
  Data plain = query;
  if (!use_index(plain, nullptr, notes.error))
    return {};
  return scan_once(plain, threads, stop);
}

std::vector<Data> scan_query(const Data& query, std::size_t threads, ScanNotes& notes,
                             const std::atomic<bool>* stop) {
  return scan_on(query, fitting_threads(query, threads), notes, stop);
}

std::string answer_on(const Data& query, std::size_t threads, TimePoint start, ScanNotes& notes,
                      const std::atomic<bool>* stop) {
  const std::vector<Data> records = scan_on(query, threads, notes, stop);
  if (records.empty())
    return "";
  std::vector<const Data*> ptrs;
  for (const Data& d : records)
    ptrs.push_back(&d);
  return result_document(ptrs, now() - start);
}

std::string answer_document(const Data& query, std::size_t threads, ScanNotes& notes,
                            const std::atomic<bool>* stop) {
  return answer_on(query, fitting_threads(query, threads), now(), notes, stop);
}

}  // namespace Trovik
