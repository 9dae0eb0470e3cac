// Progress of a long "make" for a person watching a terminal: bytes and games
// done, the rate and the time left, rewritten in place on one line of standard
// error a few times per second. It prints nothing unless it is told how far the
// work has come (the command tells it only when standard error is a terminal, so
// redirected output stays exactly as it was).
#ifndef VELTRANE_DATABASE_PROGRESS_H
#define VELTRANE_DATABASE_PROGRESS_H

#include <cstdint>
#include <ostream>
#include <string>

#include "clock.h"

namespace Parser {

class Progress {
 public:
  // Reports on `out` at most once per `intervalMs`, for a PGN text of `total` bytes.
  Progress(std::ostream& out, std::uint64_t total, TimePoint intervalMs = 250);

  // The first `done` bytes, holding `games` games, are read.
  void update(std::uint64_t done, std::uint64_t games);

  // Clears the progress line, leaving "Processing..." as it was printed.
  void finish();

 private:
  std::ostream& out;
  std::uint64_t total;
  TimePoint interval, start, last;
  std::size_t width = 0;  // length of the last line written
};

// The text of one progress line: "12.5 of 250.0 MB, 41000 games, 95.2 MB/s, 2 s left".
std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t games,
                          TimePoint elapsedMs);

}  // namespace Parser

#endif
