/*
 * Keeps one terminal line up to date: update() redraws it after a carriage return, at most once
 * per interval, and finish() blanks it. Both rely on the width of the last text drawn to know how
 * many columns need erasing.
 */
#include "database/progress.h"

#include <algorithm>
#include <cstdio>

namespace Parser {

Progress::Progress(std::ostream& o, std::uint64_t t, TimePoint intervalMs)
    : out(o), total(t), interval(intervalMs), start(now()), last(start) {}

void Progress::update(std::uint64_t done, std::uint64_t games) {
  const TimePoint t = now();
  if (t - last < interval && !cleared) return;
  last = t;
  cleared = false;
  const std::string text =
      "Processing... " + progress_text(std::min(done, total), total, games, t - start);
  // Spaces cover the tail of a longer old text: 60 characters followed by 55 need 5.
  out << '\r' << text << std::string(width > text.size() ? width - text.size() : 0, ' ')
      << std::flush;
  width = text.size();
}

void Progress::finish() {
  // A width of 0 means nothing is drawn, so a repeated call prints nothing.
  if (width) out << '\r' << std::string(width, ' ') << "\rProcessing..." << std::flush;
  width = 0;
}

void Progress::clear() {
  finish();
  cleared = true;
}

std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t games,
                          TimePoint elapsedMs) {
  // At least 1 ms is assumed, which avoids a division by zero.
  const double mb = 1e6, seconds = double(std::max<TimePoint>(elapsedMs, 1)) / 1000;
  const double rate = double(done) / mb / seconds;
  char text[128];
  // Without a rate there is no time left to compute. For 50 of 250 MB after 2000 ms, the rate is
  // 25 MB/s and 200 / 25 gives 8 s.
  if (rate > 0)
    std::snprintf(text, sizeof text, "%.1f of %.1f MB, %llu games, %.1f MB/s, %.0f s left",
                  double(done) / mb, double(total) / mb, (unsigned long long)games, rate,
                  double(total - std::min(done, total)) / mb / rate);
  else
    std::snprintf(text, sizeof text, "%.1f of %.1f MB, %llu games", double(done) / mb,
                  double(total) / mb, (unsigned long long)games);
  return text;
}

}  // namespace Parser
