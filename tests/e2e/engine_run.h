// The engine run as a user runs it from a shell (see binary_run.h), and the scratch files
// the end-to-end tests hand it.
#ifndef VELTRANE_TESTS_E2E_ENGINE_RUN_H
#define VELTRANE_TESTS_E2E_ENGINE_RUN_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "binary_run.h"

// A fresh file name in the test's temporary directory.
inline std::string temp_path(const std::string& stem) {
  static int serial = 0;
  return ::testing::TempDir() + "veltrane_" + std::to_string(getpid()) + "_" +
         std::to_string(serial++) + "_" + stem;
}

// The whole content of a file (empty when it does not exist).
inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs the engine with input on standard input and args on its command line;
// shell commands in setup (such as a ulimit) run first in the same shell.
inline BinaryRun run_engine(const std::string& input, const std::string& args = "",
                            const std::string& setup = "") {
  RunRequest req;
  req.input = input;
  req.args = args;
  req.before = setup;
  return run_binary(req);
}

#endif
