// Fuzz target: folding and the comparison of person names on any bytes. The input is
// lines: the first holds tags split at "|", the others are the texts. Folding twice gives
// the folded text again; a tag and its folded text are accepted alike; and two names are
// the same person whichever of them is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_lines.h"
#include "database/query/name_matcher.h"
#include "database/query/text_fold.h"

using Trovik::Querying::NameMatcher;
using Trovik::Querying::fold_case;

namespace {

// A text that the matcher reads as a person's name: one with a comma, or of more words
// (which have two readings).
bool is_name(const std::string& text) {
  return text.find(',') != std::string::npos || NameMatcher::readings(text).size() == 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> lines =
      fuzzing::split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  const std::vector<std::string> texts(lines.begin() + 1, lines.end());
  const NameMatcher people(texts, true), parts(texts, false);
  std::string folded, twice;
  for (const std::string& tag : fuzzing::split(lines[0], '|')) {
    fold_case(tag, folded);
    fold_case(folded, twice);
    if (twice != folded || people.accepts(tag) != people.accepts(folded) ||
        parts.accepts(tag) != parts.accepts(folded))
      std::abort();
    if (is_name(folded))
      for (const std::string& t : texts) {
        fold_case(t, twice);
        if (is_name(twice) &&
            NameMatcher({t}, true).accepts(tag) != NameMatcher({folded}, true).accepts(twice))
          std::abort();
      }
  }
  return 0;
}
