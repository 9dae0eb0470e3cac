// The monotonic clock in milliseconds, for every part of the program that measures
// time: the search's time control, the database's query and build times, the server's
// request times.
#ifndef VELTRANE_CLOCK_H
#define VELTRANE_CLOCK_H

#include <chrono>
#include <cstdint>

using TimePoint = std::int64_t;  // milliseconds

// Milliseconds of a monotonic clock.
inline TimePoint now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#endif
