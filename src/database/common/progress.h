// Progress of a long "make" for a person watching a terminal: bytes and games
// done, the rate and the time left (or, while a packed file is unpacked, the bytes
// read and written), rewritten in place on one line of standard error a few times
// per second. It prints nothing unless it is told how far the
// work has come (the command tells it only when standard error is a terminal, so
// redirected output stays exactly as it was).
#ifndef VELTRANE_DATABASE_COMMON_PROGRESS_H
#define VELTRANE_DATABASE_COMMON_PROGRESS_H

#include <cstdint>
#include <ostream>
#include <string>

#include "clock.h"

namespace Trovik::Common {

class Progress {
 public:
  // Reports on `out` at most once per `intervalMs`, for a PGN text of `total` bytes, in
  // lines that start with `label` (the words printed before the progress began).
  Progress(std::ostream& out, std::uint64_t total, TimePoint intervalMs = 250,
           std::string label = "Processing...");

  // The first `done` bytes, holding `games` games, are read.
  void update(std::uint64_t done, std::uint64_t games);
  // Shows the label followed by `text` (when the interval has passed).
  void show(const std::string& text);

  // Clears the progress line, leaving the label as it was printed.
  void finish();
  // Clears it for a message; the next update draws it again at once.
  void clear();

 private:
  std::ostream& out;
  std::uint64_t total;
  std::string label;
  TimePoint interval, start, last;
  std::size_t width = 0;  // length of the last line written
  bool cleared = false;   // for a message since then
};

// The text of one progress line: "12.5 of 250.0 MB, 41000 games, 95.2 MB/s, 2 s left".
std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t games,
                          TimePoint elapsedMs);
// The text of an unpacking line: "12.5 of 50.0 MB packed, 80.1 MB of text" (total 0: the
// packed size is not known).
std::string unpack_text(std::uint64_t packed, std::uint64_t total, std::uint64_t text);

}  // namespace Trovik::Common

#endif
