// Whole-file reads and writes for the tests that drive the built program on real files.
#ifndef VELTRANE_TESTS_DATABASE_FILE_HELPERS_H
#define VELTRANE_TESTS_DATABASE_FILE_HELPERS_H

#include <fstream>
#include <sstream>
#include <string>

namespace dbtest {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace dbtest

#endif
