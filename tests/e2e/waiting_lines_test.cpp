// The lines that wait for the command loop: none is ever dropped, however far
// the loop falls behind its input, and however many wait, the commands that
// act on a running search are carried out at once.
#include <algorithm>
#include <string>

#include "engine_run.h"
#include "binary_session.h"

namespace {

// n unknown commands x0 ... x(n-1) and the loop's answers to them, in order.
std::string numbered(int n, const std::string& prefix) {
  std::string text;
  for (int i = 0; i < n; ++i) text += prefix + "x" + std::to_string(i) + "\n";
  return text;
}

TEST(WaitingLines, NoneIsDroppedWhenTheLoopFallsBehindItsInput) {
  // The reader takes a file far faster than the loop writes its answers, so
  // the list fills up and the reader has to wait for room.
  const int n = 250000;
  const BinaryRun r = run_engine(numbered(n, "") + "isready\n");
  EXPECT_EQ(r.status, 0);
  // Compared by hand: a diff of two texts this long would take too long.
  const std::string expected = numbered(n, "Unknown command: ") + "readyok\n";
  const std::size_t differ = std::mismatch(expected.begin(), expected.end(), r.out.begin(), r.out.end()).first -
                             expected.begin();
  EXPECT_EQ(r.out.size(), expected.size());
  EXPECT_EQ(differ, expected.size()) << "from byte " << differ << ": " << r.out.substr(differ, 200);
}

TEST(WaitingLines, ManyWaitingLinesLeaveStopAndIsreadyImmediate) {
  // A GUI's session: 40000 lines wait for an infinite search, then isready
  // and stop. Each line costs the same however many wait: the writes, the
  // readyok and the bestmove all come well inside their watchdogs.
  BinarySession engine;
  ASSERT_TRUE(engine.started());
  std::string waiting;
  for (int i = 0; i < 40000; ++i) waiting += "setoption name MultiPV value 1\n";
  ASSERT_TRUE(engine.send("go infinite\n", 5));
  ASSERT_TRUE(engine.send(waiting, 10)) << "the waiting lines were not taken in 10 s";
  ASSERT_TRUE(engine.send("isready\n", 5));
  ASSERT_TRUE(engine.wait_for("readyok", 5)) << engine.output();
  ASSERT_TRUE(engine.send("stop\n", 5));
  ASSERT_TRUE(engine.wait_for("bestmove ", 5)) << engine.output();
  ASSERT_TRUE(engine.send("isready\nquit\n", 5));
  EXPECT_EQ(engine.finish(10), 0);
  const std::string& out = engine.output();
  const std::size_t best = out.find("\nbestmove ");
  ASSERT_NE(best, std::string::npos) << out;
  // The first readyok came during the search; the second after every waiting line.
  EXPECT_LT(out.find("readyok\n"), best);
  EXPECT_EQ(out.substr(out.find('\n', best + 1) + 1), "readyok\n");
}

}  // namespace
