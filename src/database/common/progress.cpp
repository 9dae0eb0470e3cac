/*
 * Redraws one terminal line with a carriage return, padding over what the line before it left
 * behind, and holds redraws to the interval unless the line was cleared for a message.
 */
#include "database/common/progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace Trovik::Common {

// last begins at start, so work shorter than one interval draws nothing.
Progress::Progress(std::ostream& o, std::uint64_t t, TimePoint intervalMs, std::string l)
    : out(o), total(t), label(std::move(l)), interval(intervalMs), start(now()), last(start) {}

void Progress::update(std::uint64_t done, std::uint64_t games) {
  show(progress_text(std::min(done, total), total, games, now() - start));
}

void Progress::show(const std::string& line) {
  const TimePoint t = now();
  if (t - last < interval && !cleared) return;
  last = t;
  cleared = false;
  const std::string text = label + " " + line;
  // Spaces cover the tail of a longer line: after 60 characters, a text of 52 gets 8.
  out << '\r' << text << std::string(width > text.size() ? width - text.size() : 0, ' ')
      << std::flush;
  width = text.size();
}

void Progress::finish() {
  // A width of 0 means no line is showing, so nothing is written.
  if (width) out << '\r' << std::string(width, ' ') << '\r' << label << std::flush;
  width = 0;
}

void Progress::clear() {
  finish();
  // Lets the next show() skip the interval test.
  cleared = true;
}

std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t games,
                          TimePoint elapsedMs) {
  // At least 1 ms, so the rate never divides by zero.
  const double mb = 1e6, seconds = double(std::max<TimePoint>(elapsedMs, 1)) / 1000;
  const double rate = double(done) / mb / seconds;
  char text[128];
  // With no bytes done the rate is 0 and the time left cannot be worked out. 50 of 250 MB in 2000
  // ms gives 25 MB/s and 8 s left.
  if (rate > 0)
    std::snprintf(text, sizeof text, "%.1f of %.1f MB, %llu games, %.1f MB/s, %.0f s left",
                  double(done) / mb, double(total) / mb, (unsigned long long)games, rate,
                  double(total - std::min(done, total)) / mb / rate);
  else
    std::snprintf(text, sizeof text, "%.1f of %.1f MB, %llu games", double(done) / mb,
                  double(total) / mb, (unsigned long long)games);
  return text;
}

std::string unpack_text(std::uint64_t packed, std::uint64_t total, std::uint64_t text) {
  const double mb = 1e6;
  char line[128];
  if (total)
    std::snprintf(line, sizeof line, "%.1f of %.1f MB packed, %.1f MB of text", double(packed) / mb,
                  double(total) / mb, double(text) / mb);
  else
    std::snprintf(line, sizeof line, "%.1f MB of text", double(text) / mb);
  return line;
}

}  // namespace Trovik::Common
