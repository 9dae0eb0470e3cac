// Small shared helpers: the monotonic clock.
#ifndef VELTRANE_MISC_H
#define VELTRANE_MISC_H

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
