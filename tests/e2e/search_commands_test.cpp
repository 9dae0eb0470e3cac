// Commands that meet a running search: "isready" must not wait for a search
// that only a command can end, and option changes and "ucinewgame" must not
// touch tables or threads under a running search, yet leave the loop free to
// read the command that ends it.
#include <regex>

#include "engine_run.h"

namespace {

// The position of the first "bestmove" line, or npos.
std::size_t bestmove_at(const std::string& out) {
  return out.rfind("bestmove ", 0) == 0 ? 0 : out.find("\nbestmove ");
}

TEST(SearchCommands, IsreadyDuringAnInfiniteSearchIsAnsweredAtOnce) {
  // "ponderhit" ends pondering, not an infinite search: "stop" still has to come.
  for (const char* go : {"go infinite", "go ponder depth 2", "go infinite\nponderhit"}) {
    const EngineRun r = run_engine(std::string(go) + "\nisready\nstop\nisready\n");
    ASSERT_EQ(r.exitCode, 0) << go;
    const std::size_t ready = r.out.find("readyok\n");
    ASSERT_NE(ready, std::string::npos) << go;
    EXPECT_LT(ready, bestmove_at(r.out)) << r.out;
    EXPECT_NE(r.out.find("readyok\n", ready + 1), std::string::npos) << r.out;
  }
}

TEST(SearchCommands, ChangesDuringAnInfiniteSearchApplyAfterStop) {
  const std::string log = temp_path("log");
  const EngineRun r = run_engine("go infinite\nsetoption name Threads value 3\nsetoption name Hash value 4\n"
                                 "setoption name Clear Hash\nucinewgame\nsetoption name Debug Log File value " +
                                 log + "\nfoo\nstop\nbar\nsetoption name Threads value 1\nquit\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Unknown command: foo\n"), std::string::npos);
  EXPECT_EQ(read_file(log), ">> bar\n<< Unknown command: bar\n>> setoption name Threads value 1\n>> quit\n");
  std::remove(log.c_str());
}

TEST(SearchCommands, PonderhitEndsTheWaitAndAppliesQueuedChanges) {
  const std::string log = temp_path("log");
  const EngineRun r = run_engine("go ponder depth 2\nsetoption name Threads value 2\n"
                                 "setoption name Debug Log File value " + log + "\nponderhit\nbar\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(bestmove_at(r.out), std::string::npos) << r.out;
  EXPECT_EQ(read_file(log), ">> bar\n<< Unknown command: bar\n");
  std::remove(log.c_str());
}

TEST(SearchCommands, PoolCommandsAreRefusedWhileOnlyACommandCanEndTheSearch) {
  const EngineRun r = run_engine("go infinite\ngo depth 1\nperft 1\nbench\neval\nstop\nperft 1\n");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* command : {"go", "perft", "bench", "eval"})
    EXPECT_NE(r.out.find(std::string("info string A search is running: send stop before ") + command + "\n"),
              std::string::npos)
        << command;
  EXPECT_NE(r.out.find("\na2a3: 1\n"), std::string::npos) << r.out;
}

TEST(SearchCommands, ChangesDuringAFiniteSearchWaitForItsEnd) {
  const EngineRun r = run_engine("go depth 3\nsetoption name Threads value 4\nsetoption name Hash value 2\n"
                                 "ucinewgame\ngo depth 2\nisready\n");
  EXPECT_EQ(r.exitCode, 0);
  const std::size_t first = bestmove_at(r.out);
  ASSERT_NE(first, std::string::npos) << r.out;
  const std::size_t second = r.out.find("\nbestmove ", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(second, r.out.find("readyok\n"));
}

// The search output without the fields that depend on the clock.
std::string clockless(const std::string& out) {
  return std::regex_replace(out, std::regex(" (nps|time) [0-9]+"), "");
}

TEST(SearchCommands, FlipDuringASearchLeavesTheSearchAlone) {
  const std::string search = "position startpos moves e2e4\ngo depth 10\n";
  const EngineRun plain = run_engine(search + "isready\n");
  const EngineRun flipped = run_engine(search + "flip\nisready\nd\n");
  ASSERT_EQ(flipped.exitCode, 0);
  const std::size_t ready = flipped.out.find("readyok\n");
  ASSERT_NE(ready, std::string::npos) << flipped.out;
  EXPECT_EQ(clockless(flipped.out.substr(0, ready)), clockless(plain.out.substr(0, plain.out.find("readyok\n"))));
  EXPECT_NE(flipped.out.find("\nFen: rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n", ready),
            std::string::npos) << flipped.out;
}

TEST(SearchCommands, OneShotSearchAndQuitDuringASearchStillAnswerBestmove) {
  const EngineRun once = run_engine("d\n", "go depth 5");
  EXPECT_EQ(once.exitCode, 0);
  EXPECT_NE(bestmove_at(once.out), std::string::npos) << once.out;
  EXPECT_NE(once.out.find("info depth 5 "), std::string::npos) << once.out;
  EXPECT_EQ(once.out.find("Fen:"), std::string::npos);

  const EngineRun quit = run_engine("go depth 99\nquit\nd\n");
  EXPECT_EQ(quit.exitCode, 0);
  EXPECT_NE(bestmove_at(quit.out), std::string::npos) << quit.out;
  EXPECT_EQ(quit.out.find("Fen:"), std::string::npos);
}

}  // namespace
