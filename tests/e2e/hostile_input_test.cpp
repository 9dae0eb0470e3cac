// Input a careless or hostile client may send the command loop: lines longer
// than any command, limits and move lists that make no sense, files that are
// no position lists, tools that a "quit" must still end. Each case holds the
// program to a clear answer, bounded memory and an end.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "binary_session.h"
#include "engine_run.h"
#include "shared_data.h"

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

// The last "info depth N" of a search's output (0 when none) and its bestmove line.
std::pair<int, std::string> last_depth_and_bestmove(const std::string& out) {
  int depth = 0;
  std::string best;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("info depth ", 0) == 0 && line.find(" pv ") != std::string::npos)
      depth = std::stoi(line.substr(11));
    if (line.rfind("bestmove ", 0) == 0) best = line.substr(9, line.find(' ', 9) - 9);
  }
  return {depth, best};
}

TEST(HostileInput, GoLimitsThatMakeNoSenseStillSearch) {
  // A count below 0 is no limit, as 0 is; a "searchmoves" list ends at the next word of
  // "go" and leaves out what is no legal move; a list without one restricts nothing.
  struct Case {
    const char* go;
    int depth;              // the last depth searched, 0 for any from 1 on
    std::string allowed;    // the moves the answer may be, "" for any
  };
  const Case cases[] = {
      {"go depth -1", 0, ""},
      {"go nodes -1", 0, ""},
      {"go movetime -1 mate -1", 0, ""},
      {"go searchmoves e2e4 depth 4", 4, "e2e4"},
      {"go searchmoves g1f3 b1c3 g1f3 depth 3", 3, "g1f3 b1c3"},
      {"go searchmoves e2e5 0000 depth 3", 3, ""},
  };
  for (const Case& c : cases) {
    const BinaryRun r = run_engine(std::string(c.go) + "\n");
    EXPECT_EQ(r.status, 0) << c.go;
    const auto [depth, best] = last_depth_and_bestmove(r.out);
    if (c.depth) {
      EXPECT_EQ(depth, c.depth) << c.go << "\n" << r.out;
    } else {
      EXPECT_GE(depth, 1) << c.go << ": an unsearched answer\n" << r.out;
    }
    EXPECT_EQ(r.out.find("score mate"), std::string::npos) << c.go << "\n" << r.out;
    ASSERT_FALSE(best.empty()) << c.go << "\n" << r.out;
    EXPECT_NE(best, "(none)") << c.go;
    if (!c.allowed.empty()) {
      EXPECT_NE((" " + c.allowed + " ").find(" " + best + " "), std::string::npos) << c.go;
    }
  }
}

TEST(HostileInput, FenTextsThatNameAnotherPositionAreRefusedOrMended) {
  // A text whose board or side to move reads as another position is refused and
  // the position before it stays; a castling right that standard chess cannot
  // have (its king off e1 or e8) is dropped, as one without its rook is.
  const std::string before = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  struct Case {
    std::string fen, why, shown;  // shown: the FEN "d" prints after it
  };
  const Case cases[] = {
      {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "the board is not 8 ranks of 8 squares", before},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1", "the board is not 8 ranks of 8 squares", before},
      {"4k3/8/8/8/8/8/8/4K3x w - - 0 1", "the board is not 8 ranks of 8 squares", before},
      {"4k3/8/8/8/8/8/8/35K w - - 0 1", "the board is not 8 ranks of 8 squares", before},
      {"4k3/8/8/8/8/8/8/4K3 white - - 0 1", "the side to move is neither w nor b", before},
      // Castling here was written f1g1 (as the king's step) and g1g1.
      {"4k3/8/8/8/8/8/8/5K1R w K - 0 1", "", "4k3/8/8/8/8/8/8/5K1R w - - 0 1"},
      {"4k3/8/8/8/8/8/8/6KR w K - 0 1", "", "4k3/8/8/8/8/8/8/6KR w - - 0 1"},
      {"nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBRN w KQkq - 3 7", "",
       "nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBRN w kq - 3 7"},
      {"4k2r/8/8/8/8/8/8/4K2R w Kk - 0 1", "", "4k2r/8/8/8/8/8/8/4K2R w Kk - 0 1"},
  };
  for (const Case& c : cases) {
    const BinaryRun r = run_engine("position startpos moves e2e4\nposition fen " + c.fen + "\nd\nperft 1\n");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              c.why.empty() ? std::string("\n") : "info string Invalid position: " + c.why + "\n") << c.fen;
    EXPECT_NE(r.out.find("\nFen: " + c.shown + "\n"), std::string::npos) << c.fen << "\n" << r.out;
    // Each move has a text of its own.
    std::set<std::string> texts;
    std::istringstream lines(r.out.substr(r.out.find("\nCheckers:")));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(": 1") == std::string::npos) continue;
      EXPECT_TRUE(texts.insert(line).second) << c.fen << ": " << line;
    }
  }
  const BinaryRun c960 = run_engine(
      "setoption name UCI_Chess960 value true\n"
      "position fen nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBRN w KQkq - 0 1\nd\n");
  EXPECT_NE(c960.out.find("\nFen: nrbqkbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBRN w GBgb - 0 1\n"), std::string::npos)
      << c960.out;
}

TEST(HostileInput, ALogFifoThatNobodyReadsIsRefused) {
  // Opening it to write would wait for a reader, and the loop with it.
  const std::string fifo = temp_path("log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunRequest log;
  log.input = "setoption name Debug Log File value " + fifo + "\nisready\n";
  log.seconds = 20;
  const BinaryRun logged = run_binary(log);
  EXPECT_EQ(logged.status, 0);
  EXPECT_EQ(logged.out, "info string Could not open log file " + fifo + "\nreadyok\n");
  std::remove(fifo.c_str());
}

TEST(HostileInput, ATablebasePathOfThousandsOfFoldersIsReadAtOnce) {
  // 100000 folders that do not exist were looked through once per table name.
  SKIP_WITHOUT_SHARED("syzygy");
  const std::string tables = SharedData::path("syzygy");
  const BinaryRun plain = run_engine("setoption name SyzygyPath value " + tables + "\n");
  ASSERT_EQ(plain.out.rfind("info string Found ", 0), 0u) << plain.out;
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "/nonexistent/" + std::to_string(i) + ":";
  BinarySession engine;
  ASSERT_TRUE(engine.started());
  ASSERT_TRUE(engine.send("setoption name SyzygyPath value ::" + many + tables + ":" + tables + "\nisready\n", 10));
  EXPECT_TRUE(engine.wait_for("readyok", 10)) << "the path took over 10 s";
  EXPECT_EQ(engine.output(), plain.out + "readyok\n");
}

TEST(HostileInput, OneShotCommandsEndAndTellTheirFailure) {
  // Given as arguments no "stop" can follow, so a search that waits for one ends
  // after its first iteration, as at the end of the loop's input; a benchmark
  // that refused its arguments failed.
  struct Case {
    const char* args;
    int status;
    const char* lastLine;  // how standard output's last line starts ("": no output)
    const char* err;
  };
  const Case cases[] = {
      {"go infinite", 0, "bestmove ", ""},
      {"go ponder", 0, "bestmove ", ""},
      {"bench x", 1, "", "Invalid benchmark argument: x\n"},
      {"bench 16 1 1 /nonexistent/fens", 1, "", "Unable to open file /nonexistent/fens\n"},
  };
  for (const Case& c : cases) {
    RunRequest req;
    req.args = c.args;
    req.seconds = 20;
    const BinaryRun r = run_binary(req);
    EXPECT_EQ(r.status, c.status) << c.args;
    if (*c.lastLine) {
      EXPECT_NE(r.out.find(std::string("\n") + c.lastLine), std::string::npos) << c.args << r.out;
      EXPECT_EQ(r.out.back(), '\n') << c.args;
      EXPECT_EQ(r.out.find('\n', r.out.rfind(std::string("\n") + c.lastLine) + 1), r.out.size() - 1) << r.out;
    } else {
      EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

TEST(HostileInput, BenchmarkPositionFilesThatAreNoFiles) {
  // A device never ends and a FIFO blocks its opening: they are refused at once, as a
  // folder is (which read as a list of no positions).
  const std::string fifo = temp_path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& source : {std::string("/dev/zero"), fifo, ::testing::TempDir()}) {
    RunRequest req;
    req.input = "bench 16 1 1 " + source + "\nisready\n";
    req.seconds = 20;
    const BinaryRun r = run_binary(req);
    EXPECT_EQ(r.status, 0) << source;
    EXPECT_EQ(r.err, "Unable to open file " + source + "\n");
    EXPECT_EQ(r.out, "readyok\n") << source;
  }
  std::remove(fifo.c_str());
}

TEST(HostileInput, StopEndsABenchmarkOrPerftThatWouldRunForYears) {
  // The loop runs them itself; a "stop" ends them without totals and the next
  // commands run (a "quit" alone waits for their end, as scripts expect).
  for (const char* tool : {"perft 20", "bench 16 1 60", "bench 16 1 20 current perft"}) {
    SessionSetup setup;
    setup.errorFile = temp_path("err");
    BinarySession engine({VELTRANE_BINARY}, {}, setup);
    ASSERT_TRUE(engine.started());
    ASSERT_TRUE(engine.send(std::string(tool) + "\n", 5));
    usleep(300000);
    ASSERT_TRUE(engine.send("stop\nisready\nquit\n", 5));
    EXPECT_EQ(engine.finish(10), 0) << tool;
    EXPECT_NE(engine.output().find("readyok\n"), std::string::npos) << tool << engine.output();
    const std::string err = read_file(setup.errorFile);
    EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1), "Stopped before the end: no totals\n") << err;
    std::remove(setup.errorFile.c_str());
  }
  // A "stop" taken by a search before the perft's turn stops only the search.
  const BinaryRun r = run_engine("go depth 40\nperft 4\nstop\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\nNodes searched  : 197281\n"), std::string::npos) << r.err;
}

}  // namespace
