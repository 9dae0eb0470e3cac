// The large fixtures (published perft and test suites, PGN collections,
// tablebases) sit in ../shared beside the repository, which a plain clone
// lacks. Tests that need them skip with a reason of one of two forms,
// "../shared not found" or "../shared/<file> not found", so that the run's
// summary can group the skips by cause.
#ifndef VELTRANE_TESTS_SHARED_DATA_H
#define VELTRANE_TESTS_SHARED_DATA_H

#include <filesystem>
#include <string>

namespace SharedData {

inline std::string path(const std::string& relative) { return std::string(VELTRANE_SHARED) + "/" + relative; }

// Empty when ../shared/<relative> exists, otherwise why a test needing it skips.
inline std::string missing(const std::string& relative) {
  std::error_code ec;
  if (std::filesystem::exists(path(relative), ec)) return "";
  if (!std::filesystem::is_directory(VELTRANE_SHARED, ec)) return "../shared not found";
  return "../shared/" + relative + " not found";
}

}  // namespace SharedData

// Skips the running test when ../shared/<relative> is absent.
#define SKIP_WITHOUT_SHARED(relative)                                  \
  do {                                                                 \
    const std::string whyMissing = SharedData::missing(relative);      \
    if (!whyMissing.empty()) GTEST_SKIP() << whyMissing;               \
  } while (0)

#endif
