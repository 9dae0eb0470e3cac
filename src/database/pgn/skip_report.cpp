/*
 * A broken game is reported in two steps: skipped_game() records what can be told from the game's
 * own text, and SkipReporter::write() later adds the file-wide numbers and splices each report
 * into its chunk's log. The reporter keeps its line count between calls, so each chunk goes on
 * from where the last one stopped. The records hold raw bytes, which pass through shown_text()
 * only when printed.
 */
#include "database/pgn/skip_report.h"

#include <algorithm>
#include <utility>

#include "database/common/json_text.h"
#include "database/index/tags.h"

namespace Trovik::Pgn {

std::string shown_text(std::string_view bytes) {
  static const char Hex[] = "0123456789ABCDEF";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // n stays 0 for ASCII, so the range test below decides there: 0x7F fails it and comes out as
    // \x7F.
    const std::size_t n = p[i] < 0x80 ? 0 : Common::utf8_length(p + i, bytes.size() - i);
    // The C1 controls (U+0080 to U+009F) are control bytes too.
    if ((p[i] >= 0x20 && p[i] < 0x7F) || (n > 0 && !(p[i] == 0xC2 && p[i + 1] < 0xA0))) {
      out.append(bytes.data() + i, n ? n : 1);
      i += n ? n : 1;
    } else {
      out += "\\x";
      out += Hex[p[i] >> 4];
      out += Hex[p[i] & 15];
      ++i;
    }
  }
  return out;
}

SkippedGame skipped_game(const GameText& g, std::int64_t number, std::string fault,
                         std::size_t logAt, const char* textBegin) {
  SkippedGame s{logAt, number, g.text, "?", "?", std::move(fault)};
  const char* first = g.text;
  while (first < g.textEnd && (*first == ' ' || *first == '\t' || *first == '\r' || *first == '\n'))
    ++first;
  s.line = first;
  while (s.line > textBegin && s.line[-1] != '\n')
    --s.line;
  // Flags, not a comparison with "?", make the first tag of each name win even when its value is
  // "?".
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
    // Only the stretch since the last report is counted, so no line feed is counted twice.
    if (s.line > counted) {
      lines += std::uint64_t(std::count(counted, s.line, '\n'));
      counted = s.line;
    }
    // Within a chunk logAt must not decrease, or this unsigned difference would wrap.
    out.write(log.data() + written, std::streamsize(s.logAt - written));
    written = s.logAt;
    // Both counts start at 0: gamesBefore 6 and number 0 give game 7.
    out << "\nSkipped game " << gamesBefore + s.number + 1 << " (" << shown_text(s.white) << " - "
        << shown_text(s.black) << "), line " << lines + 1 << ", byte " << s.line - begin << ": "
        << shown_text(s.fault) << "\n";
  }
  out.write(log.data() + written, std::streamsize(log.size() - written));
}

}  // namespace Trovik::Pgn
