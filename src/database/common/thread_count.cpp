// One-shot thread count: the cores of the program's CPU affinity mask (so "taskset" and
// container limits are respected), capped at the Threads option's maximum (MaxPoolThreads).
#include "database/common/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "database/common/work_pool.h"

namespace Trovik::Common {

namespace {

std::size_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
  if (cores <= 0)
    cores = int(std::thread::hardware_concurrency());
  return std::size_t(std::max(cores, 1));
}

}  // namespace

std::size_t oneshot_threads() {
  const std::size_t maximum = MaxPoolThreads;
  const std::size_t all = std::min(available_cores(), maximum);
  const char* value = std::getenv("VELTRANE_THREADS");
  if (!value)
    return all;
  const std::string text(value);
  const bool digits = !text.empty() && text.size() <= 6 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  const std::size_t n = digits ? std::size_t(std::stoul(text)) : 0;
  if (n >= 1 && n <= maximum)
    return n;
  std::cerr << "Warning: VELTRANE_THREADS must be a number from 1 to " << maximum << ", not '"
            << text << "'; using " << all << " threads, one per core" << std::endl;
  return all;
}

}  // namespace Trovik::Common
