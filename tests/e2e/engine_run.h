// Runs the built engine as a user does: the given text on standard input,
// optional command-line arguments, and standard output, standard error and
// the exit code collected for checking.
#ifndef VELTRANE_TESTS_E2E_ENGINE_RUN_H
#define VELTRANE_TESTS_E2E_ENGINE_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct EngineRun {
  std::string out, err;
  int exitCode;
};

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
// A run that hangs is killed after a minute and reports exit code 124.
inline EngineRun run_engine(const std::string& input, const std::string& args = "",
                            const std::string& setup = "") {
  const std::string in = temp_path("in"), out = temp_path("out"), err = temp_path("err");
  std::ofstream(in, std::ios::binary) << input;
  const std::string cmd = setup + std::string("timeout 60 '") + VELTRANE_BINARY + "' " + args + " < '" + in +
                          "' > '" + out + "' 2> '" + err + "'";
  const int status = std::system(cmd.c_str());
  EngineRun r{read_file(out), read_file(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

#endif
