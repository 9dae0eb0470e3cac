// The pool: jobs wait in a list until every task of theirs has been taken; a pool thread
// takes the next task of the oldest job, and the pool grows when a job asks for more
// threads than are idle. The threads live as long as the process (the pool is never
// destroyed, so no thread is joined at exit while it may be working).
#include "database/common/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace Trovik::Common {

namespace {

struct Job {
  const std::function<void(std::size_t)>* fn;
  std::size_t n;
  std::size_t next = 1;     // the next task to take (task 0 is the caller's)
  std::size_t running = 0;  // tasks taken by pool threads and not yet ended
  std::condition_variable ended;
  std::mutex failureMutex;
  std::exception_ptr failure;  // the first exception a task threw

  // Runs task i, keeping what it throws (a lack of memory, say) for the caller.
  void run(std::size_t i) {
    try {
      (*fn)(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure)
        failure = std::current_exception();
    }
  }
};

class Pool {
 public:
  void run(std::size_t n, const std::function<void(std::size_t)>& fn) {
    Job job;
    job.fn = &fn;
    job.n = n;
    std::unique_lock<std::mutex> lock(mutex);
    const auto place = jobs.insert(jobs.end(), &job);
    const std::size_t wanted = n - 1;
    try {
      while (idle < wanted && threads < MaxPoolThreads) {
        std::thread(&Pool::work, this).detach();
        ++threads, ++idle;
      }
    } catch (const std::system_error&) {
      // No thread to be had: the threads there are, and the caller, do the work.
    }
    for (std::size_t k = 0; k < std::min(wanted, idle); ++k)
      workWaiting.notify_one();
    lock.unlock();
    job.run(0);
    lock.lock();
    // The tasks nobody has begun.
    while (job.next < n) {
      const std::size_t i = job.next++;
      if (job.next == n)
        jobs.erase(place);
      lock.unlock();
      job.run(i);
      lock.lock();
    }
    job.ended.wait(lock, [&] { return job.running == 0; });
    // Every task has ended and the job is off the list: the exception may leave now.
    if (job.failure)
      std::rethrow_exception(job.failure);
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      workWaiting.wait(lock, [&] { return !jobs.empty(); });
      Job& job = *jobs.front();
      const std::size_t i = job.next++;
      if (job.next == job.n)
        jobs.pop_front();
      ++job.running;
      --idle;
      lock.unlock();
      job.run(i);
      lock.lock();
      ++idle;
      // The caller may return as soon as it sees the count fall: the job is not touched
      // after the lock is let go.
      if (--job.running == 0)
        job.ended.notify_one();
    }
  }

  std::mutex mutex;
  std::condition_variable workWaiting;
  std::list<Job*> jobs;  // those with tasks not yet taken, oldest first
  std::size_t threads = 0, idle = 0;
};

}  // namespace

void run_parallel(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (n <= 1) {
    if (n == 1)
      fn(0);
    return;
  }
  static Pool* const pool = new Pool;  // never destroyed: see above
  pool->run(n, fn);
}

}  // namespace Trovik::Common
