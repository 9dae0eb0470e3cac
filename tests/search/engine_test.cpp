// The search as users meet it: the built program driven through standard
// input or its arguments, with the exact form of "info" and "bestmove" lines,
// every kind of "go" limit, stopping and pondering, and the bench signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "binary_run.h"

namespace {

struct Outcome {
  std::vector<std::string> out;  // lines of standard output
  std::string err;
  int status;
};

// Runs the program with the arguments, feeding input on standard input.
Outcome run(const std::string& args, const std::string& input = "") {
  const BinaryRun r = run_binary(args, input);
  Outcome o{{}, r.err, r.status};
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) o.out.push_back(line);
  return o;
}

// The lines starting with prefix.
std::vector<std::string> lines_with(const Outcome& o, const std::string& prefix) {
  std::vector<std::string> v;
  for (const std::string& l : o.out)
    if (l.rfind(prefix, 0) == 0) v.push_back(l);
  return v;
}

const std::regex InfoLine(
    "info depth [0-9]+ seldepth [0-9]+ multipv [0-9]+ score (cp|mate) -?[0-9]+"
    "( lowerbound| upperbound)? nodes [0-9]+ nps [0-9]+( hashfull [0-9]+)? tbhits [0-9]+"
    " time [0-9]+ pv( [a-h][1-8][a-h][1-8][nbrq]?)+");
const std::regex BestMove("bestmove [a-h][1-8][a-h][1-8][nbrq]?( ponder [a-h][1-8][a-h][1-8][nbrq]?)?");

TEST(Engine, OneShotSearchPrintsEveryIterationAndTheMove) {
  const Outcome o = run("go depth 5");
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> info = lines_with(o, "info depth");
  ASSERT_EQ(info.size(), 5u);
  for (std::size_t i = 0; i < info.size(); ++i) {
    EXPECT_TRUE(std::regex_match(info[i], InfoLine)) << info[i];
    EXPECT_EQ(info[i].rfind("info depth " + std::to_string(i + 1) + " ", 0), 0u) << info[i];
    // A search this short never reports the table use.
    EXPECT_EQ(info[i].find("hashfull"), std::string::npos);
  }
  ASSERT_FALSE(o.out.empty());
  EXPECT_TRUE(std::regex_match(o.out.back(), BestMove)) << o.out.back();
}

TEST(Engine, TableUseIsReportedAfterTheFirstSecond) {
  const Outcome o = run("", "go movetime 1600\nisready\n");
  bool late = false;
  for (const std::string& line : lines_with(o, "info depth")) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(" time ([0-9]+) "))) continue;
    const bool afterOneSecond = std::stol(m[1]) > 1000;
    late |= afterOneSecond;
    EXPECT_EQ(line.find(" hashfull ") != std::string::npos, afterOneSecond) << line;
  }
  EXPECT_TRUE(late);
}

TEST(Engine, MateAndStalemateAtTheRoot) {
  const Outcome mated = run("", "position fen k7/1Q6/1K6/8/8/8/8/8 b - - 0 1\ngo depth 5\n");
  EXPECT_EQ(mated.out, (std::vector<std::string>{"info depth 0 score mate 0", "bestmove (none)"}));
  const Outcome stalemate = run("", "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\ngo depth 5\n");
  EXPECT_EQ(stalemate.out,
            (std::vector<std::string>{"info depth 0 score cp 0", "bestmove (none)"}));
}

TEST(Engine, MateLimitFindsTheShortestMate) {
  struct Case {
    const char* fen;
    int moves;
    const char* best;
  };
  const Case cases[] = {
      {"k7/8/1K6/8/8/8/8/6Q1 w - - 0 1", 1, "g1g8"},
      // A rook ladder: a rook cuts off the seventh rank, the other mates.
      {"7k/8/8/8/8/8/R7/1R4K1 w - - 0 1", 2, nullptr},
      {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1, "a1a8"},
  };
  for (const Case& c : cases) {
    const Outcome o =
        run("", std::string("position fen ") + c.fen + "\ngo mate " + std::to_string(c.moves) + "\nisready\n");
    const std::vector<std::string> info = lines_with(o, "info depth");
    ASSERT_FALSE(info.empty()) << c.fen;
    EXPECT_NE(info.back().find(" score mate " + std::to_string(c.moves) + " "), std::string::npos)
        << info.back();
    const std::vector<std::string> best = lines_with(o, "bestmove");
    ASSERT_EQ(best.size(), 1u);
    if (c.best) {
      EXPECT_EQ(best[0].rfind(std::string("bestmove ") + c.best, 0), 0u) << c.fen;
    }
  }
}

TEST(Engine, MateLimitEndsAtItsDepthWithoutAMate) {
  // No mate in 2 exists; the search ends once that mate would have shown.
  const Outcome o = run("", "go mate 2\n");
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> info = lines_with(o, "info depth");
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.back().rfind("info depth 16 ", 0), 0u) << info.back();
  EXPECT_EQ(lines_with(o, "bestmove").size(), 1u);
}

TEST(Engine, AbsurdMaterialStaysBelowTheMateScores) {
  // Fourteen queens evaluate past the mate scores unless the evaluation is
  // bounded; the search then failed low at a full window without end.
  const Outcome o = run("", "position fen QQ6/KQQQnrQQ/QQQQQPkP/8/8/8/8/8 b - - 0 1\ngo depth 6\n");
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> info = lines_with(o, "info depth 6 ");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(info[0].find(" score mate -1 "), std::string::npos) << info[0];
  EXPECT_EQ(lines_with(o, "bestmove"), (std::vector<std::string>{"bestmove g6h5 ponder g7g4"}));
}

TEST(Engine, SearchMovesAndMultiPV) {
  Outcome o = run("", "go depth 6 searchmoves a2a3 h2h4\nisready\n");
  std::vector<std::string> best = lines_with(o, "bestmove");
  ASSERT_EQ(best.size(), 1u);
  EXPECT_TRUE(best[0].rfind("bestmove a2a3", 0) == 0 || best[0].rfind("bestmove h2h4", 0) == 0)
      << best[0];
  for (const std::string& line : lines_with(o, "info depth"))
    EXPECT_TRUE(line.find(" pv a2a3") != std::string::npos ||
                line.find(" pv h2h4") != std::string::npos)
        << line;

  // Two legal moves: MultiPV 3 prints two lines per depth.
  o = run("", "setoption name MultiPV value 3\nposition fen 8/8/8/8/8/6k1/P6p/7K w - - 0 1\n"
              "go depth 4\nisready\n");
  const std::vector<std::string> info = lines_with(o, "info depth 4 ");
  ASSERT_EQ(info.size(), 2u);
  EXPECT_NE(info[0].find(" multipv 1 "), std::string::npos);
  EXPECT_NE(info[1].find(" multipv 2 "), std::string::npos);
}

// The node count of the last "info" line of an output.
long last_nodes(const Outcome& o) {
  const std::vector<std::string> info = lines_with(o, "info depth");
  std::smatch m;
  if (info.empty() || !std::regex_search(info.back(), m, std::regex(" nodes ([0-9]+) "))) return -1;
  return std::stol(m[1]);
}

TEST(Engine, SkillLevelSearchesMoreLines) {
  // Below level 20 at least four lines are searched (the info shows the MultiPV option's number).
  const Outcome weak = run("", "setoption name Skill Level value 0\ngo depth 5\nisready\n");
  const Outcome full = run("", "go depth 5\nisready\n");
  EXPECT_EQ(lines_with(weak, "info depth 5 ").size(), 1u);
  EXPECT_GT(last_nodes(weak), last_nodes(full));
  const std::vector<std::string> best = lines_with(weak, "bestmove");
  ASSERT_EQ(best.size(), 1u);
  EXPECT_TRUE(std::regex_match(best[0], BestMove)) << best[0];
}

TEST(Engine, StopPonderhitAndQuitEndSearchesWithABestMove) {
  const char* inputs[] = {
      "go infinite\nstop\n",
      "go infinite\nisready\nquit\n",
      "go ponder wtime 2000 btime 2000\nponderhit\n",
      "go ponder wtime 2000 btime 2000\nstop\n",
      "go wtime 600000 btime 600000 winc 1000 binc 1000\nquit\n",
      "go movetime 200\nisready\n",
      "go nodes 20000\nisready\n",
      "go movestogo 1 wtime 300 btime 300\nisready\n",
      "position startpos moves e2e4\ngo wtime 1000 btime 1000 winc 100 binc 100\nisready\n",
  };
  for (const char* input : inputs) {
    const Outcome o = run("", input);
    EXPECT_EQ(o.status, 0) << input;
    ASSERT_FALSE(o.out.empty()) << input;
    const std::vector<std::string> best = lines_with(o, "bestmove");
    ASSERT_EQ(best.size(), 1u) << input;
    EXPECT_TRUE(std::regex_match(best[0], BestMove)) << input << best[0];
  }
}

TEST(Engine, NodeLimitStopsNearTheLimit) {
  struct Case {
    const char* input;
    long limit;
  };
  // Below 1024 nodes the clock is checked at every node.
  // The count starts afresh with every search, also after a deeper one.
  // With several threads any of them may find the limit reached while the main thread is
  // between two iterations: the search then ends without another line, and the last one
  // is that of the last whole iteration (each about twice the one before it).
  const Case cases[] = {{"go nodes 500\nisready\n", 500},
                        {"go depth 9\ngo nodes 100\n", 100},
                        {"go nodes 20000\nisready\n", 20000},
                        {"setoption name Threads value 4\ngo nodes 50000\nisready\n", 50000}};
  for (const Case& c : cases) {
    const std::string input = c.input;
    const bool threads = input.find("Threads") != std::string::npos;
    const long nodes = last_nodes(run("", c.input));
    EXPECT_GE(nodes, threads ? c.limit / 4 : c.limit) << c.input;
    EXPECT_LT(nodes, c.limit + c.limit / 5) << c.input;
  }
}

TEST(Engine, SeveralThreadsSearchTogether) {
  const Outcome o = run("", "setoption name Threads value 4\ngo depth 10\nisready\n");
  ASSERT_FALSE(o.out.empty());
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), "readyok"), 1);
  EXPECT_TRUE(std::regex_match(o.out.back(), BestMove)) << o.out.back();
}

// The bench signature: the node count of a small fixed benchmark. Every change
// of the search or the evaluation changes it; update the number (and the
// README's) together with such a change.
TEST(Engine, BenchSignature) {
  const Outcome o = run("bench 16 1 8");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find("\nNodes searched  : 279802\n"), std::string::npos) << o.err;
}

}  // namespace
