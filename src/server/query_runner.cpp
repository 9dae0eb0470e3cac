// Query runs of the web server: the queue by clients, the scanning threads and the
// watcher that stops what is no longer wanted.
#include "server/query_runner.h"

#include <algorithm>
#include <chrono>

#include "clock.h"
#include "database/scan/run.h"
#include "database/scan/scan.h"

using Trovik::Querying::Query;
using Trovik::Scan::ScanNotes;
using Trovik::Scan::answer_document;
using Trovik::Scan::chunk_count;

namespace Server {

namespace {

// How often waiting and running queries are looked at for their clients and clocks.
constexpr auto Poll = std::chrono::milliseconds(20);

// How long a run is young, in milliseconds.
constexpr std::int64_t YoungFor = 250;

// Old runs at most for each place of a young run.
constexpr std::size_t RunsPerSlot = 4;

}  // namespace

QueryRunner::QueryRunner(std::size_t threads, std::size_t slotCount, std::int64_t timeLimit)
    : scanThreads(threads ? threads : 1), slots(slotCount ? slotCount : 1), limit(timeLimit) {
  for (std::size_t i = 0; i < slots * (RunsPerSlot + 1); ++i)  // one for each run under way
    scanners.emplace_back(&QueryRunner::scan, this);
  watcher = std::thread(&QueryRunner::watch, this);
}

QueryRunner::~QueryRunner() {
  stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    ending = true;
  }
  changed.notify_all();
  for (std::thread& t : scanners)
    t.join();
  watcher.join();
}

void QueryRunner::submit(const std::string& client, const std::string& key,
                         std::shared_ptr<const Query> query, std::function<bool()> abandoned,
                         Done done) {
  std::unique_lock<std::mutex> lock(mutex);
  if (stopping || ending) {
    lock.unlock();
    done(Outcome::STOPPED, "", ScanNotes{});
    return;
  }
  // A run of the same query joins this request when it has begun, or waits in this
  // client's own line (never in front of its place in another client's).
  const auto same = byKey.find(key);
  if (same != byKey.end() && (same->second->running || same->second->client == client)) {
    same->second->waiters.push_back({std::move(abandoned), std::move(done)});
    return;
  }
  auto job = std::make_shared<Job>();
  job->client = client;
  job->key = key;
  job->query = std::move(query);
  job->deadline = now() + limit;
  job->waiters.push_back({std::move(abandoned), std::move(done)});
  byKey[key] = job;
  std::deque<JobPtr>& line = waiting[client];
  if (line.empty())
    turns.push_back(client);
  line.push_back(job);
  lock.unlock();
  changed.notify_all();
}

QueryRunner::JobPtr QueryRunner::next() {
  if (youngRunning >= slots || turns.empty())
    return nullptr;
  // The first client in turn without a young run; when every waiting client has one, the
  // free place is nobody else's and goes to the first in turn.
  auto t = std::find_if(turns.begin(), turns.end(), [&](const std::string& client) {
    return std::none_of(running.begin(), running.end(),
                        [&](const JobPtr& j) { return j->client == client && !j->old; });
  });
  if (t == turns.end())
    t = turns.begin();
  std::deque<JobPtr>& line = waiting[*t];
  JobPtr job = line.front();
  line.pop_front();
  const std::string client = *t;
  turns.erase(t);
  if (line.empty())
    waiting.erase(client);
  else
    turns.push_back(client);  // its next query comes after the others' turns
  return job;
}

void QueryRunner::scan() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!ending) {
    JobPtr job = stopping ? nullptr : next();
    if (!job) {
      changed.wait(lock);
      continue;
    }
    job->running = true;
    job->started = now();
    job->pause = [this, j = job.get()] { give_way(*j); };
    ++youngRunning;
    running.push_back(job);
    lock.unlock();
    // A small file is not worth more threads than it has chunks of the usual size.
    const std::size_t threads = std::min(scanThreads, chunk_count(job->query->dbSize, 1));
    ScanNotes notes;
    std::string answer = answer_document(*job->query, threads, notes, &job->stop, &job->pause);
    lock.lock();
    if (!job->old)
      --youngRunning;
    else
      --oldRunning;
    running.remove(job);
    if (byKey[job->key] == job)
      byKey.erase(job->key);
    std::vector<Waiter> waiters = std::move(job->waiters);
    const Outcome outcome = job->stop ? job->outcome : Outcome::ANSWERED;
    lock.unlock();
    changed.notify_all();
    for (Waiter& w : waiters)
      w.done(outcome, outcome == Outcome::ANSWERED ? answer : std::string(), notes);
    lock.lock();
  }
}

void QueryRunner::give_way(const Job& job) {
  if (!job.old)
    return;
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return youngRunning == 0 || job.stop || stopping || ending; });
}

Outcome QueryRunner::verdict(const Job& job) const {
  if (stopping)
    return Outcome::STOPPED;
  if (now() >= job.deadline)
    return Outcome::TIMED_OUT;
  for (const Waiter& w : job.waiters)
    if (!w.abandoned())
      return Outcome::ANSWERED;
  return Outcome::ABANDONED;
}

void QueryRunner::watch() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!ending) {
    changed.wait_for(lock, Poll);
    bool moved = false;  // a run aged or stopped: threads that give way look again
    for (const JobPtr& j : running) {
      if (!j->stop) {
        const Outcome o = verdict(*j);
        if (o != Outcome::ANSWERED) {
          j->outcome = o;
          j->stop = true;
          moved = true;
        }
      }
      if (!j->old && !j->stop && now() - j->started >= YoungFor) {
        if (oldRunning >= slots * RunsPerSlot) {  // one old run too many
          j->outcome = Outcome::CROWDED;
          j->stop = true;
        } else {
          j->old = true;
          --youngRunning;
          ++oldRunning;
        }
        moved = true;
      }
    }
    if (moved)
      changed.notify_all();
    // Waiting jobs that are no longer wanted leave their lines.
    std::vector<std::pair<JobPtr, Outcome>> ended;
    for (auto c = waiting.begin(); c != waiting.end();) {
      std::deque<JobPtr>& line = c->second;
      for (auto j = line.begin(); j != line.end();) {
        const Outcome o = verdict(**j);
        if (o == Outcome::ANSWERED) {
          ++j;
          continue;
        }
        if (byKey[(*j)->key] == *j)
          byKey.erase((*j)->key);
        ended.emplace_back(*j, o);
        j = line.erase(j);
      }
      if (line.empty()) {
        turns.remove(c->first);
        c = waiting.erase(c);
      } else
        ++c;
    }
    if (ended.empty())
      continue;
    lock.unlock();
    for (auto& e : ended)
      for (Waiter& w : e.first->waiters)
        w.done(e.second, "", ScanNotes{});
    lock.lock();
  }
}

void QueryRunner::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  changed.notify_all();
}

}  // namespace Server
