// The runner the tests start programs with: what it collects, and its watchdog, which
// kills a program that outlives its time limit, with all it started, and fails the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "binary_run.h"

namespace {

RunRequest shell(const std::string& args, const std::string& input = "") {
  RunRequest req;
  req.program = "/bin/sh";
  req.args = args;
  req.input = input;
  return req;
}

TEST(BinaryRun, CollectsOutputErrorsAndStatus) {
  const struct {
    RunRequest req;
    std::string out, err;
    int status;
  } cases[] = {
      {shell("-c 'cat; echo said >&2; exit 3'", "line\n"), "line\n", "said\n", 3},
      // More input than a pipe holds, while the program writes as much back.
      {shell("-c 'cat'", std::string(1 << 20, 'x')), std::string(1 << 20, 'x'), "", 0},
      // A program that ends without reading its input.
      {shell("-c 'exit 0'", std::string(1 << 20, 'x')), "", "", 0},
      // Killed by a signal: 128 and its number, as a shell reports it; the program gets
      // the default action of SIGPIPE even though the runner ignores it.
      {shell("-c 'kill -PIPE $$'"), "", "", 128 + SIGPIPE},
  };
  for (const auto& c : cases) {
    const BinaryRun r = run_binary(c.req);
    EXPECT_EQ(r.out, c.out) << c.req.args;
    EXPECT_EQ(r.err, c.err) << c.req.args;
    EXPECT_EQ(r.status, c.status) << c.req.args;
  }
}

TEST(BinaryRun, RunsInTheFolderWithWhatComesBefore) {
  RunRequest req = shell("-c 'pwd; echo $WORD'");
  req.dir = "/";
  req.before = "WORD=set";
  EXPECT_EQ(run_binary(req).out, "/\nset\n");
  req = shell("-c 'cat'");
  req.before = "echo piped |";
  EXPECT_EQ(run_binary(req).out, "piped\n");
}

TEST(BinaryRun, TheWatchdogKillsAndFails) {
  // A program that never ends, and one whose child keeps the output open after it ends.
  for (const char* args : {"-c 'sleep 30'", "-c '(sleep 30; echo late) & exit 0'"}) {
    RunRequest req = shell(args);
    req.seconds = 1;
    BinaryRun r;
    EXPECT_NONFATAL_FAILURE(r = run_binary(req), "did not end within 1 s and was killed");
    EXPECT_EQ(r.status, -1) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

}  // namespace
