// Query runs of the web server: a slot, then the scan of the file's pieces by threads made
// for the run, watched by the request's own thread, which cancels the pieces not yet taken
// when the answer is no longer wanted.
#include "server/query_runner.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "database/results.h"
#include "database/scan.h"
#include "misc.h"

namespace Server {

namespace {

// How often a waiting or running query looks at its client and its clock.
constexpr auto Poll = std::chrono::milliseconds(20);

}  // namespace

QueryRunner::QueryRunner(std::size_t threads, std::size_t slotCount, std::int64_t timeLimit)
    : scanThreads(threads ? threads : 1), slots(slotCount ? slotCount : 1), limit(timeLimit) {}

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
                         std::string& document) {
  const std::int64_t start = now(), deadline = start + limit;
  Outcome outcome = Outcome::ANSWERED;
  if (!enter(deadline, abandoned, outcome))
    return outcome;

  // A small file is not worth more threads than it has pieces of the usual size.
  const std::size_t threads = std::min(scanThreads, Trovik::piece_count(query.dbSize, 1));
  Trovik::Pieces pieces;
  pieces.plan(query, Trovik::piece_count(query.dbSize, threads));
  std::vector<Trovik::Data> records(threads, query);
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  std::size_t done = 0;
  std::vector<std::thread> workers;
  for (Trovik::Data& record : records)
    workers.emplace_back([&, r = &record] {
      pieces.scan(*r);
      std::lock_guard<std::mutex> lock(doneMutex);
      if (++done == threads)
        doneSignal.notify_one();
    });
  {
    std::unique_lock<std::mutex> lock(doneMutex);
    while (!doneSignal.wait_for(lock, Poll, [&] { return done == threads; })) {
      lock.unlock();
      outcome = verdict(deadline, abandoned);
      if (outcome != Outcome::ANSWERED)
        pieces.cancel();
      lock.lock();
      if (outcome != Outcome::ANSWERED)
        break;
    }
  }
  for (std::thread& w : workers)
    w.join();
  leave();
  if (outcome != Outcome::ANSWERED)
    return outcome;
  std::vector<const Trovik::Data*> threadRecords;
  for (const Trovik::Data& record : records)
    threadRecords.push_back(&record);
  document = Trovik::result_document(threadRecords, now() - start);
  return Outcome::ANSWERED;
}

void QueryRunner::stop() {
  stopping = true;
  freed.notify_all();
}

}  // namespace Server
