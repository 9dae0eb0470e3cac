// The database's thread pool: every task runs once, also for callers on many threads at
// once and for tasks that use the pool themselves, and a caller whose pool is taken up by
// another caller's tasks still gets its work done, on its own thread; a task that throws
// (as one may when memory runs out) reaches the caller only after every task has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "database/common/work_pool.h"

using Trovik::Common::MaxPoolThreads;
using Trovik::Common::run_parallel;

namespace {

TEST(WorkPool, EveryTaskOnceForConcurrentAndNestedCallers) {
  constexpr std::size_t Callers = 6, Tasks = 9, Inner = 5;
  std::vector<std::atomic<int>> runs(Callers * Tasks * Inner);
  std::atomic<int> firstOnCaller{0};
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < Callers; ++c)
    callers.emplace_back([&, c] {
      const std::thread::id self = std::this_thread::get_id();
      run_parallel(Tasks, [&](std::size_t t) {
        if (t == 0 && std::this_thread::get_id() == self)
          ++firstOnCaller;
        run_parallel(Inner, [&](std::size_t i) { ++runs[(c * Tasks + t) * Inner + i]; });
      });
    });
  for (std::thread& t : callers)
    t.join();
  for (std::size_t k = 0; k < runs.size(); ++k)
    ASSERT_EQ(runs[k], 1) << "task " << k;
  EXPECT_EQ(firstOnCaller, int(Callers));
}

TEST(WorkPool, CallerWorksAloneWhileEveryPoolThreadIsBusy) {
  // One caller's tasks wait until released; with more of them than the pool may have
  // threads, every pool thread ends up waiting, and so does that caller.
  constexpr std::size_t Blockers = MaxPoolThreads + 2;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t waiting = 0;
  bool released = false;
  std::thread blocker([&] {
    run_parallel(Blockers, [&](std::size_t t) {
      if (t == 0)
        return;
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    });
  });
  {
    // The pool's threads, and the blocking caller in one of the tasks left to it.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return waiting == MaxPoolThreads + 1; });
  }
  std::vector<std::thread::id> ranOn(8);
  run_parallel(ranOn.size(), [&](std::size_t t) { ranOn[t] = std::this_thread::get_id(); });
  for (const std::thread::id& id : ranOn)
    EXPECT_EQ(id, std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  blocker.join();
  EXPECT_EQ(waiting, Blockers - 1);
}

TEST(WorkPool, ExceptionReachesTheCallerAfterEveryTaskEnded) {
  constexpr std::size_t Tasks = 12;
  for (std::size_t thrower : {std::size_t(0), std::size_t(5)}) {
    std::vector<std::atomic<int>> runs(Tasks);
    EXPECT_THROW(run_parallel(Tasks,
                                      [&](std::size_t t) {
                                        if (t == thrower)
                                          throw std::runtime_error("task failed");
                                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                        ++runs[t];
                                      }),
                 std::runtime_error);
    for (std::size_t t = 0; t < Tasks; ++t)
      EXPECT_EQ(runs[t], t == thrower ? 0 : 1) << "thrower " << thrower << ", task " << t;
  }
  // The pool goes on working.
  std::atomic<int> done{0};
  run_parallel(Tasks, [&](std::size_t) { ++done; });
  EXPECT_EQ(done, int(Tasks));
}

}  // namespace
