// The fuzz targets that read their input as lines and fields: a text split at a byte.
#ifndef VELTRANE_TESTS_FUZZ_FUZZ_LINES_H
#define VELTRANE_TESTS_FUZZ_FUZZ_LINES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

// The parts of s between the bytes `at` (one more than there are of them).
inline std::vector<std::string> split(std::string_view s, char at) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const std::size_t to = s.find(at, from);
    parts.emplace_back(s.substr(from, to == std::string_view::npos ? s.npos : to - from));
    if (to == std::string_view::npos)
      return parts;
    from = to + 1;
  }
}

}  // namespace fuzzing

#endif
