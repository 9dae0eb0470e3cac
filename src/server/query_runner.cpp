// Query runs of the web server: a slot, then the scan of the file's pieces on the
// database's thread pool, watched by a thread that stops the handing out of pieces when
// the answer is no longer wanted.
#include "server/query_runner.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "clock.h"
#include "database/scan/run.h"
#include "database/scan/scan.h"

namespace Server {

namespace {

// How often a waiting or running query looks at its client and its clock.
constexpr auto Poll = std::chrono::milliseconds(20);

}  // namespace

QueryRunner::QueryRunner(std::size_t threads, std::size_t slotCount, std::int64_t timeLimit)
    : scanThreads(threads ? threads : 1), slots(slotCount ? slotCount : 1), limit(timeLimit) {}

QueryRunner::~QueryRunner() {
  {
    std::lock_guard<std::mutex> lock(watchMutex);
    ending = true;
  }
  watchChanged.notify_all();
  if (watcher.joinable())
    watcher.join();
}

void QueryRunner::watch() {
  std::unique_lock<std::mutex> lock(watchMutex);
  while (!ending) {
    if (running.empty()) {
      watchChanged.wait(lock);
      continue;
    }
    watchChanged.wait_for(lock, Poll);
    // A run leaves the list under the lock before it ends, so each one seen is alive.
    for (Running* r : running)
      if (!r->stop) {
        const Outcome o = verdict(r->deadline, *r->abandoned);
        if (o != Outcome::ANSWERED) {
          r->outcome = o;
          r->stop = true;
        }
      }
  }
}

Outcome QueryRunner::verdict(std::int64_t deadline,
                             const std::function<bool()>& abandoned) const {
  if (stopping)
    return Outcome::STOPPED;
  if (now() >= deadline)
    return Outcome::TIMED_OUT;
  if (abandoned())
    return Outcome::ABANDONED;
  return Outcome::ANSWERED;
}

bool QueryRunner::enter(std::int64_t deadline, const std::function<bool()>& abandoned,
                        Outcome& outcome) {
  std::unique_lock<std::mutex> lock(mutex);
  while (busy >= slots) {
    freed.wait_for(lock, Poll);
    lock.unlock();
    outcome = verdict(deadline, abandoned);
    lock.lock();
    if (outcome != Outcome::ANSWERED)
      return false;
  }
  ++busy;
  return true;
}

void QueryRunner::leave() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    --busy;
  }
  freed.notify_one();
}

Outcome QueryRunner::run(const Trovik::Data& query, const std::function<bool()>& abandoned,
                         std::string& document, Trovik::ScanNotes& notes) {
  const std::int64_t deadline = now() + limit;
  Outcome outcome = Outcome::ANSWERED;
  if (!enter(deadline, abandoned, outcome))
    return outcome;

  // The request's thread scans with the pool's; the watcher asks every few milliseconds
  // whether the answer is still wanted, and if not, no further piece is handed out.
  Running run;
  run.deadline = deadline;
  run.abandoned = &abandoned;
  {
    std::lock_guard<std::mutex> lock(watchMutex);
    if (!watcher.joinable())
      watcher = std::thread(&QueryRunner::watch, this);
    running.push_back(&run);
  }
  watchChanged.notify_all();
  // A small file is not worth more threads than it has chunks of the usual size.
  const std::size_t threads = std::min(scanThreads, Trovik::chunk_count(query.dbSize, 1));
  std::string answer = Trovik::answer_document(query, threads, notes, &run.stop);
  {
    std::lock_guard<std::mutex> lock(watchMutex);
    running.remove(&run);
    outcome = run.outcome;
  }
  leave();
  if (outcome == Outcome::ANSWERED)
    document = std::move(answer);
  return outcome;
}

void QueryRunner::stop() {
  stopping = true;
  freed.notify_all();
}

}  // namespace Server
