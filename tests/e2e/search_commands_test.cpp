// Commands that meet a running search: "stop", "quit", "ponderhit" and
// "isready" act at once; every other command waits, in arrival order, until
// the search has ended, so option changes and "ucinewgame" never touch tables
// or threads under a running search.
#include <regex>
#include <sstream>
#include <vector>

#include "engine_run.h"

namespace {

// The position of the first "bestmove" line, or npos.
std::size_t bestmove_at(const std::string& out) {
  return out.rfind("bestmove ", 0) == 0 ? 0 : out.find("\nbestmove ");
}

TEST(SearchCommands, IsreadyDuringAnInfiniteSearchIsAnsweredAtOnce) {
  // "ponderhit" ends pondering, not an infinite search: "stop" still has to come.
  for (const char* go : {"go infinite", "go ponder depth 2", "go infinite\nponderhit"}) {
    const BinaryRun r = run_engine(std::string(go) + "\nisready\nstop\nisready\n");
    ASSERT_EQ(r.status, 0) << go;
    const std::size_t ready = r.out.find("readyok\n");
    ASSERT_NE(ready, std::string::npos) << go;
    EXPECT_LT(ready, bestmove_at(r.out)) << r.out;
    EXPECT_NE(r.out.find("readyok\n", ready + 1), std::string::npos) << r.out;
  }
}

TEST(SearchCommands, CommandsReadDuringASearchRunInOrderAfterIt) {
  const std::string log = temp_path("log");
  const BinaryRun r = run_engine("go infinite\nsetoption name Threads value 3\nsetoption name Hash value 4\n"
                                 "setoption name Clear Hash\nucinewgame\nsetoption name Debug Log File value " +
                                 log + "\nfoo\nstop\nbar\nsetoption name Threads value 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(bestmove_at(r.out), r.out.find("Unknown command: foo\n")) << r.out;
  EXPECT_EQ(read_file(log), ">> foo\n<< Unknown command: foo\n>> bar\n<< Unknown command: bar\n"
                            ">> setoption name Threads value 1\n");
  std::remove(log.c_str());
}

TEST(SearchCommands, PonderhitEndsTheWaitAndAppliesQueuedChanges) {
  const std::string log = temp_path("log");
  const BinaryRun r = run_engine("go ponder depth 2\nsetoption name Threads value 2\n"
                                 "setoption name Debug Log File value " + log + "\nponderhit\nbar\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(bestmove_at(r.out), std::string::npos) << r.out;
  EXPECT_EQ(read_file(log), ">> bar\n<< Unknown command: bar\n");
  std::remove(log.c_str());
}

// The lines that start with prefix, in order.
std::vector<std::string> lines_with(const std::string& out, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream is(out);
  for (std::string line; std::getline(is, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

TEST(SearchCommands, StopEndsASearchAtOnceAndQueuedChangesApplyAfterIt) {
  // The search would take far longer than the watchdog allows.
  const BinaryRun r = run_engine("go depth 60\nsetoption name MultiPV value 2\nisready\nstop\ngo depth 3\n");
  EXPECT_EQ(r.status, 0);
  const std::size_t ready = r.out.find("readyok\n"), first = bestmove_at(r.out);
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_LT(ready, first);
  const std::size_t second = r.out.find(" multipv 2 ");
  EXPECT_NE(second, std::string::npos) << r.out;
  EXPECT_GT(second, first) << r.out;
  EXPECT_EQ(lines_with(r.out, "bestmove ").size(), 2u) << r.out;
}

TEST(SearchCommands, SearchesAndToolsReadDuringASearchRunOneAfterTheOther) {
  for (const char* first : {"go depth 8", "go infinite\nstop"}) {
    const BinaryRun r = run_engine(std::string(first) + "\ngo depth 9\nperft 1\neval\nd\n");
    ASSERT_EQ(r.status, 0) << first;
    const std::vector<std::string> best = lines_with(r.out, "bestmove ");
    ASSERT_EQ(best.size(), 2u) << r.out;
    const std::size_t second = r.out.find("\nbestmove ", bestmove_at(r.out) + 1);
    EXPECT_LT(r.out.rfind("\ninfo depth 9 ", second), second) << r.out;
    const std::size_t perft = r.out.find("a2a3: 1\n"), eval = r.out.find("Total Evaluation"),
                      diagram = r.out.find("\nFen: ");
    EXPECT_LT(second, perft) << r.out;
    EXPECT_LT(perft, eval) << r.out;
    EXPECT_LT(eval, diagram) << r.out;
  }
}

TEST(SearchCommands, EndOfInputStopsOnlyASearchThatWaitsForACommand) {
  // A finite search and what waits behind it are carried out; an infinite
  // or pondering search, which nothing can end any more, is stopped.
  const BinaryRun finite = run_engine("go depth 7\nposition startpos moves e2e4\nd\n");
  EXPECT_NE(finite.out.find("\ninfo depth 7 "), std::string::npos) << finite.out;
  EXPECT_NE(finite.out.find("\nFen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n"),
            std::string::npos) << finite.out;
  for (const char* go : {"go infinite\n", "go ponder\n", "go depth 1\ngo infinite\n"}) {
    const BinaryRun r = run_engine(go);
    EXPECT_EQ(r.status, 0) << go;
    EXPECT_EQ(lines_with(r.out, "bestmove ").size(), std::string(go).find("depth") != std::string::npos ? 2u : 1u) << go;
  }
}

TEST(SearchCommands, CommandsBeyondTheWaitingBoundStillWaitAndThoseThatActOnTheSearchGetThrough) {
  // More lines come during a search than may wait while none runs: the reader
  // reads on, so that "isready" and "stop" get through, and drops nothing.
  std::string input = "go infinite\n";
  for (int i = 0; i < 100003; ++i) input += "flip\n";
  const BinaryRun r = run_engine(input + "d\nisready\nstop\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_with(r.out, "info string"), std::vector<std::string>{});
  const std::size_t best = bestmove_at(r.out);
  EXPECT_LT(r.out.find("readyok\n"), best);
  // An odd number of flips: the start position with the colours swapped.
  EXPECT_NE(r.out.find("\nFen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1\n", best),
            std::string::npos) << r.out.substr(best, 2000);
}

// The search output without the fields that depend on the clock.
std::string clockless(const std::string& out) {
  return std::regex_replace(out, std::regex(" (nps|time) [0-9]+"), "");
}

TEST(SearchCommands, FlipDuringASearchLeavesTheSearchAlone) {
  const std::string search = "position startpos moves e2e4\ngo depth 10\n";
  const BinaryRun plain = run_engine(search);
  const BinaryRun flipped = run_engine(search + "flip\nisready\nd\n");
  ASSERT_EQ(flipped.status, 0);
  const std::size_t best = flipped.out.find('\n', bestmove_at(flipped.out) + 1);
  ASSERT_NE(best, std::string::npos) << flipped.out;
  std::string searched = flipped.out.substr(0, best + 1);
  const std::size_t ready = searched.find("readyok\n");  // answered while the search ran
  if (ready != std::string::npos) searched.erase(ready, 8);
  EXPECT_EQ(clockless(searched), clockless(plain.out));
  EXPECT_NE(flipped.out.find("\nFen: rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n", best),
            std::string::npos) << flipped.out;
}

TEST(SearchCommands, OneShotSearchAndQuitDuringASearchStillAnswerBestmove) {
  const BinaryRun once = run_engine("d\n", "go depth 5");
  EXPECT_EQ(once.status, 0);
  EXPECT_NE(bestmove_at(once.out), std::string::npos) << once.out;
  EXPECT_NE(once.out.find("info depth 5 "), std::string::npos) << once.out;
  EXPECT_EQ(once.out.find("Fen:"), std::string::npos);

  const BinaryRun quit = run_engine("go depth 99\nquit\nd\n");
  EXPECT_EQ(quit.status, 0);
  EXPECT_NE(bestmove_at(quit.out), std::string::npos) << quit.out;
  EXPECT_EQ(quit.out.find("Fen:"), std::string::npos);
}

TEST(SearchCommands, AStopRightAfterGoStillAnswersASearchedMove) {
  // The first iteration ends before a stop is honoured: the answer is the
  // move of its principal variation, here the mate any search finds.
  const std::string mate = "position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\n";
  const struct {
    std::string input, best;
  } cases[] = {
      {mate + "go infinite\nstop\n", "a1a8"},
      {mate + "go ponder\nstop\n", "a1a8"},
      {mate + "go infinite\nquit\n", "a1a8"},
      {mate + "go ponder\n", "a1a8"},  // the end of input stops it
      {mate + "setoption name Threads value 3\ngo infinite\nstop\n", "a1a8"},
      {mate + "go depth 30\nquit\n", "a1a8"},
      {"go depth 30\nquit\n", ""},  // any move of the last principal variation
  };
  for (const auto& c : cases) {
    const BinaryRun r = run_engine(c.input);
    EXPECT_EQ(r.status, 0) << c.input;
    const std::vector<std::string> best = lines_with(r.out, "bestmove ");
    const std::vector<std::string> infos = lines_with(r.out, "info depth ");
    if (best.size() != 1 || infos.empty()) {
      ADD_FAILURE() << "one bestmove after info lines expected:\n" << c.input << r.out;
      continue;
    }
    EXPECT_EQ(infos.front().rfind("info depth 1 ", 0), 0u) << c.input << r.out;
    const std::string pvMove = infos.back().substr(infos.back().find(" pv ") + 4, 4);
    EXPECT_EQ(best[0].substr(9, 4), c.best.empty() ? pvMove : c.best) << c.input << r.out;
    EXPECT_EQ(pvMove, best[0].substr(9, 4)) << c.input << r.out;
  }
}

}  // namespace
