#include "database/pgn/skip_report.h"

#include <algorithm>
#include <utility>

#include "database/index/tags.h"

namespace Trovik::Pgn {

SkippedGame skipped_game(const GameText& g, std::int64_t number, std::string fault,
                         std::size_t logAt, const char* textBegin) {
  SkippedGame s{logAt, number, g.text, "?", "?", std::move(fault)};
  const char* first = g.text;
  while (first < g.textEnd && (*first == ' ' || *first == '\t' || *first == '\r' || *first == '\n'))
    ++first;
  s.line = first;
  while (s.line > textBegin && s.line[-1] != '\n')
    --s.line;
  bool white = false, black = false;
  Indexing::for_each_tag(g.text, g.textEnd, [&](std::string_view name, std::string_view value) {
    if (name == "White" && !white)
      s.white = value, white = true;
    else if (name == "Black" && !black)
      s.black = value, black = true;
  });
  return s;
}

void SkipReporter::write(std::ostream& out, const std::string& log,
                         const std::vector<SkippedGame>& skipped, std::int64_t gamesBefore) {
  std::size_t written = 0;
  for (const SkippedGame& s : skipped) {
    if (s.line > counted) {
      lines += std::uint64_t(std::count(counted, s.line, '\n'));
      counted = s.line;
    }
    out.write(log.data() + written, std::streamsize(s.logAt - written));
    written = s.logAt;
    out << "\nSkipped game " << gamesBefore + s.number + 1 << " (" << s.white << " - " << s.black
        << "), line " << lines + 1 << ", byte " << s.line - begin << ": " << s.fault << "\n";
  }
  out.write(log.data() + written, std::streamsize(log.size() - written));
}

}  // namespace Trovik::Pgn
