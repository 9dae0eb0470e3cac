// The database's threads: one pool for the whole process, started when first needed and
// kept, so that a query pays no thread starts (nor the faulting in of fresh stacks).
// Several callers may use it at once, from any thread, also from inside a task.
#ifndef VELTRANE_DATABASE_COMMON_WORK_POOL_H
#define VELTRANE_DATABASE_COMMON_WORK_POOL_H

#include <cstddef>
#include <functional>

namespace Trovik::Common {

// The pool grows to at most this many threads; beyond them, tasks wait for a free one or
// for their caller. No command asks for more: it is also the Threads option's maximum and
// the cap of the one-shot thread count.
constexpr std::size_t MaxPoolThreads = 128;

// Runs fn(i) for every i < n on up to n threads and returns when all have returned:
// fn(0) on the calling thread, the others on the pool's threads as they come free; once
// fn(0) has returned, the calling thread runs those that no pool thread has begun. So a
// caller never waits for a busy pool, and a task may itself call run_parallel. Tasks
// 1 .. n - 1 may wait for fn(0), which always runs; fn(0) may wait only for work that a
// task already running does, never for a task to begin. A task that throws does not stop
// the others: once all have ended, the first exception thrown reaches the caller.
void run_parallel(std::size_t n, const std::function<void(std::size_t)>& fn);

}  // namespace Trovik::Common

#endif
