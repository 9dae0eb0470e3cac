// The built program starts, speaks UCI and ends on "quit": the first thing a GUI asks
// of it, before any other test of the area says more.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "binary_run.h"

namespace {

TEST(Smoke, AnswersUciAndEndsOnQuit) {
  // The line after "quit" is never read: it would print a best move.
  const BinaryRun r = run_binary("", "uci\nisready\nquit\ngo depth 1\n");
  EXPECT_TRUE(std::regex_match(r.out, std::regex("id name Veltrane [^\n]+\n"
                                                 "id author the Veltrane developers\n"
                                                 "(\noption name [^\n]+)+\n"
                                                 "uciok\n"
                                                 "readyok\n")))
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
