// Running a compiled query on the database's thread pool.
#include "database/query_run.h"

#include <algorithm>

#include "database/results.h"
#include "database/scan.h"
#include "database/work_pool.h"
#include "misc.h"

namespace Trovik {

std::vector<Data> scan_query(const Data& query, std::size_t threads,
                             const std::atomic<bool>* stop) {
  // The outer max comes last so that a request for 0 threads still gives one record, which
  // result_document needs as threads[0].
  threads = std::max<std::size_t>(1, std::min(threads, piece_count(query.dbSize, 1)));
  Pieces pieces;
  pieces.plan(query, piece_count(query.dbSize, threads), threads, stop);
  // Each thread writes to its own copy of the query, and the vector has its full size before the
  // threads start, so records[i] never moves.
  std::vector<Data> records(threads, query);
  run_parallel(threads, [&pieces, &records](std::size_t i) { pieces.scan(records[i]); });
  return records;
}

std::string answer_document(const Data& query, std::size_t threads,
                            const std::atomic<bool>* stop) {
  const TimePoint start = now();
  const std::vector<Data> records = scan_query(query, threads, stop);
  std::vector<const Data*> ptrs;
  for (const Data& d : records)
    ptrs.push_back(&d);
  // The pointers lead into records, which must outlive this call; the time is taken before the
  // text is built.
  return result_document(ptrs, now() - start);
}

}  // namespace Trovik
