// The measurements of veltrane_bench. Each prints its figures on standard output and
// returns "" when it ran, or why it could not (a shared file that is missing).
#ifndef VELTRANE_BENCH_BENCHES_H
#define VELTRANE_BENCH_BENCHES_H

#include <chrono>
#include <string>

#include "board/position.h"

namespace Bench {

// A position with its own state record.
struct Sample {
  StateInfo st;
  Position pos;
};

// "make" over the shared PGN files ten times over, then three scans of the records.
std::string database();

// Evaluations per second over the shared test-suite positions on one thread.
std::string evaluation();

// WDL and DTZ probes per second over a fixed sample of 3- to 5-piece positions.
std::string probe();

// Seconds since t.
inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace Bench

#endif
