// An independent reading of the tags at the start of a game's PGN text, for checking what
// the program reads: line by line with a regular expression, the first value of each name.
#ifndef VELTRANE_TESTS_DATABASE_PGN_TAGS_H
#define VELTRANE_TESTS_DATABASE_PGN_TAGS_H

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace dbtest {

inline std::vector<std::pair<std::string, std::string>> tags_of(const std::string& text) {
  static const std::regex tag(R"re(\[([^\s"\]]+)\s+"((?:[^"\\\n]|\\.)*)"\s*\])re");
  static const std::regex escape(R"(\\(["\\]))");
  std::vector<std::pair<std::string, std::string>> out;
  // A comment, or a byte order mark, may stand before the first game.
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && text.compare(start, 3, "\xEF\xBB\xBF") == 0)
    start = text.find_first_not_of(" \t\r\n", start + 3);
  if (start != std::string::npos && text[start] == '{')
    start = text.find('}', start);
  std::istringstream lines(start == std::string::npos ? "" : text.substr(start + (text[start] == '}')));
  std::string line;
  bool started = false;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if ((first == std::string::npos && !started) || (first != std::string::npos && line[first] == ';'))
      continue;  // a blank line before the tags, a comment to the line's end among them
    if (first == std::string::npos || line[first] != '[')
      break;
    started = true;
    for (std::sregex_iterator it(line.begin(), line.end(), tag), end; it != end; ++it) {
      const std::string name = (*it)[1];
      const std::string value = std::regex_replace(std::string((*it)[2]), escape, "$1");
      if (std::none_of(out.begin(), out.end(), [&](const auto& t) { return t.first == name; }))
        out.emplace_back(name, value);
    }
  }
  return out;
}

}  // namespace dbtest

#endif
