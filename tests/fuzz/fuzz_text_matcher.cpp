// Fuzz target: the matcher of many texts against a plain search for each text. The input
// is lines: the first holds the names, split at "|"; the others are the texts.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_lines.h"
#include "database/query/text_matcher.h"

namespace {

// An empty text is in every name, the empty one too.
bool contains(const std::string& name, const std::string& text) {
  if (text.empty())
    return true;
  auto low = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(name.begin(), name.end(), text.begin(), text.end(),
                     [&](char a, char b) { return low(a) == low(b); }) != name.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> lines =
      fuzzing::split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  const std::vector<std::string> texts(lines.begin() + 1, lines.end());
  const Trovik::TextMatcher matcher(texts);
  for (const std::string& name : fuzzing::split(lines[0], '|')) {
    const bool found = std::any_of(texts.begin(), texts.end(),
                                   [&](const std::string& t) { return contains(name, t); });
    if (matcher.found_in(name) != found)
      std::abort();
  }
  return 0;
}
