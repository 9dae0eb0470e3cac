// Input a careless or hostile client may send the command loop: lines longer
// than any command, limits and move lists that make no sense, files that are
// no position lists, tools that a "quit" must still end. Each case holds the
// program to a clear answer, bounded memory and an end.
#include <fstream>
#include <string>

#include "binary_session.h"
#include "engine_run.h"

namespace {

// The peak resident memory of a running process in kB, from /proc (0 when unknown).
long peak_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word)
    if (word == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return 0;
}

TEST(HostileInput, ALineLongerThanAnyCommandIsSkippedWithoutBeingHeld) {
  BinarySession engine;
  ASSERT_TRUE(engine.started());
  ASSERT_TRUE(engine.send("isready\n", 5));
  ASSERT_TRUE(engine.wait_for("readyok", 10));
  const long before = peak_kb(engine.process_id());
  ASSERT_GT(before, 0);

  // 64 MB without a line end, written in pieces as a runaway client would.
  const std::string piece(1 << 20, 'a');
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(engine.send(piece, 10)) << "piece " << i;
  ASSERT_TRUE(engine.send("\nposition startpos moves e2e4\nd\nthe-end\n", 10));
  ASSERT_TRUE(engine.wait_for("Unknown command: the-end", 30)) << engine.output().substr(0, 300);
  const long after = peak_kb(engine.process_id());
  EXPECT_LT(after - before, 16 * 1024) << "the reader held the line: " << before << " kB, then " << after;

  ASSERT_TRUE(engine.send("quit\n", 5));
  EXPECT_EQ(engine.finish(10), 0);
  const std::string& out = engine.output();
  EXPECT_EQ(out.substr(0, out.find("\n +")),
            "readyok\n"
            "info string Line too long (over 4194304 bytes), not carried out: aaaaaaaaaaaaaaaa...\n");
  // The lines after it are carried out.
  EXPECT_NE(out.find("\nFen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n"), std::string::npos)
      << out;
}

TEST(HostileInput, LineEndsAndBytesInsideLines) {
  // The last line needs no line end; a line of half a megabyte ("position" with
  // 100000 moves) is a command like any other; a cut line's first word is no
  // command, even "quit".
  std::string cycle;
  for (int i = 0; i < 25000; ++i) cycle += " g1f3 g8f6 f3g1 f6g8";
  const BinaryRun r = run_engine("position startpos moves" + cycle + "\nd\nquit" + std::string(5 << 20, 'x') +
                                 "\r\nisready");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nFen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100000 50001\n"),
            std::string::npos)
      << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("\ninfo string Line too long (over 4194304 bytes), not carried out: quitxxxxxxxxxxxx...\n"
                       "readyok\n"),
            std::string::npos)
      << r.out.substr(0, 300);
}

}  // namespace
