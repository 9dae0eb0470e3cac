// Query runs of the web server: each query is scanned on the database's thread pool (the
// engine's thread pool belongs to the command loop), by a few scanning threads of the
// runner's own, and a run is given up when its clients have gone, its time is up or the
// server stops (one watcher thread looks at every waiting and running query). Every run
// keeps its own copies of the query record, so answers never mix.
//
// Fairness: a run is young for its first quarter of a second, then old. At most `slots`
// young runs scan at once. A client (the peer address of a request) has one of them while
// other clients wait: its other queries wait behind it in the order they came, and free
// places go to the other clients' queries by turns (a place nobody else waits for is
// its). An old run keeps scanning, but its threads wait between
// chunks while any young run scans, and it no longer holds a place: so heavy queries
// (from any client, also from this one: everyone on the machine itself is the one
// client 127.0.0.1) keep a light query waiting at most a quarter of a second for each
// heavy one queued before it, and slow it not at all once it runs. A heavy run is
// slowed by every light run beside it, at worst until its time limit. At most
// `slots` * RunsPerSlot old runs go on at once (each holds its threads' records): a run
// that would be one more is stopped as it turns old (CROWDED), so that however many
// heavy queries come, young places keep coming free for newcomers. The same query
// (the same text on the same database) asked again while it waits or runs is answered
// by that run, so a crowd asking one position costs one scan.
#ifndef VELTRANE_SERVER_QUERY_RUNNER_H
#define VELTRANE_SERVER_QUERY_RUNNER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/scan/run.h"
#include "database/query/records.h"

namespace Server {

// How a run ended.
// CROWDED: it would have been one old run too many (see above).
enum class Outcome { ANSWERED, ABANDONED, TIMED_OUT, STOPPED, CROWDED };

class QueryRunner {
 public:
  // With the outcome and, when ANSWERED, the answer document (as "trovik" prints it,
  // without the final line feed) and the scan's notes of an index found unlike its
  // database (database/scan/run.h). Called once, on a thread of the runner.
  using Done = std::function<void(Outcome, const std::string& document,
                                  const Trovik::Scan::ScanNotes& notes)>;

  // threads: scan threads per query; slots: young runs at once; timeLimit: the
  // longest a query may take, waiting included, in milliseconds.
  QueryRunner(std::size_t threads, std::size_t slots, std::int64_t timeLimit);
  ~QueryRunner();
  QueryRunner(const QueryRunner&) = delete;
  QueryRunner& operator=(const QueryRunner&) = delete;

  // Queues the compiled query (its database mapped) of a client; key names the query
  // and its database, for sharing the run with the same query asked meanwhile. abandoned
  // is asked every few milliseconds whether the client still waits.
  void submit(const std::string& client, const std::string& key,
              std::shared_ptr<const Trovik::Querying::Query> query, std::function<bool()> abandoned,
              Done done);

  // Gives up every run, now and later (the server is stopping).
  void stop();

  std::size_t threads() const { return scanThreads; }
  std::int64_t time_limit() const { return limit; }

 private:
  struct Waiter {
    std::function<bool()> abandoned;
    Done done;
  };
  // A query waiting or running, with every request that waits for it.
  struct Job {
    std::string client, key;
    std::shared_ptr<const Trovik::Querying::Query> query;
    std::int64_t deadline;
    std::int64_t started = 0;  // when it began to run
    std::vector<Waiter> waiters;
    bool running = false;
    std::atomic<bool> old{false};   // set by the watcher: give way to young runs
    std::atomic<bool> stop{false};  // set by the watcher: hand out no further chunk
    std::function<void()> pause;    // called by its scan's threads before each chunk
    Outcome outcome = Outcome::ANSWERED;
  };
  using JobPtr = std::shared_ptr<Job>;

  void scan();   // a scanning thread
  void watch();  // the watcher
  // Why a job must end now, or ANSWERED while it may go on (under mutex).
  Outcome verdict(const Job& job) const;
  // The next job by turns, first among clients without a young run, while places are
  // free (under mutex), or null.
  JobPtr next();
  // Waits while the job is old and a young run scans (a thread of the job's scan, between
  // chunks).
  void give_way(const Job& job);

  const std::size_t scanThreads, slots;
  const std::int64_t limit;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::deque<JobPtr>> waiting;  // by client
  std::list<std::string> turns;                        // clients with waiting jobs, in turn
  std::map<std::string, JobPtr> byKey;                 // jobs waiting or running
  std::list<JobPtr> running;
  std::size_t youngRunning = 0, oldRunning = 0;
  bool ending = false;
  std::vector<std::thread> scanners;
  std::thread watcher;
};

}  // namespace Server

#endif
