// Query runs of the web server: each query is scanned on the database's thread pool, at
// most a few queries at a time, and a run is given up when its client has gone, its time
// is up or the server stops (one watcher thread, kept by the runner, looks at every
// running query). Every run keeps its own copies of the query record, so answers never
// mix.
#ifndef VELTRANE_SERVER_QUERY_RUNNER_H
#define VELTRANE_SERVER_QUERY_RUNNER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "database/scan/run.h"
#include "database/query/records.h"

namespace Server {

// How a run ended.
enum class Outcome { ANSWERED, ABANDONED, TIMED_OUT, STOPPED };

class QueryRunner {
 public:
  // threads: scan threads per query; slots: queries scanned at once; timeLimit: the
  // longest a query may take, waiting for a slot included, in milliseconds.
  QueryRunner(std::size_t threads, std::size_t slots, std::int64_t timeLimit);
  ~QueryRunner();
  QueryRunner(const QueryRunner&) = delete;
  QueryRunner& operator=(const QueryRunner&) = delete;

  // Scans a compiled query whose database is mapped and, when it ran to its end, writes
  // its answer document (as "trovik" prints it, without the final line feed) to document.
  // abandoned is asked every few milliseconds whether the client still waits. notes
  // tells of an index found unlike its database (query_run.h).
  Outcome run(const Trovik::Data& query, const std::function<bool()>& abandoned,
              std::string& document, Trovik::ScanNotes& notes);

  // Gives up every run, now and later (the server is stopping).
  void stop();

  std::size_t threads() const { return scanThreads; }
  std::int64_t time_limit() const { return limit; }

 private:
  // Waits for a free slot; false when the run must end first (outcome set).
  bool enter(std::int64_t deadline, const std::function<bool()>& abandoned, Outcome& outcome);
  void leave();
  // Why a run must end now, or ANSWERED while it may go on.
  Outcome verdict(std::int64_t deadline, const std::function<bool()>& abandoned) const;

  // A scan under way, as the watcher sees it.
  struct Running {
    std::int64_t deadline;
    const std::function<bool()>* abandoned;
    std::atomic<bool> stop{false};  // set by the watcher: hand out no further piece
    Outcome outcome = Outcome::ANSWERED;
  };
  // The watcher: every few milliseconds, while scans run, stops those whose answer is no
  // longer wanted.
  void watch();

  const std::size_t scanThreads, slots;
  const std::int64_t limit;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t busy = 0;
  std::mutex watchMutex;
  std::condition_variable watchChanged;
  std::list<Running*> running;  // under watchMutex
  bool ending = false;          // the runner is being destroyed
  std::thread watcher;          // started with the first run
};

}  // namespace Server

#endif
