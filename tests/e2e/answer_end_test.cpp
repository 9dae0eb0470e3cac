// A program that keeps one command loop and sends it database commands must be able to take
// the answers apart: every "trovik" and "games" command ends with its own last line, "end
// trovik" or "end games", once its answer (or its refusal, on standard error) is whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/engine_run.h"
#include "binary_session.h"
#include "database/program.h"
#include "shared_data.h"

namespace {

using dbtest::untimed;

struct Case {
  const char* command;  // "trovik" or "games"
  const char* query;
  std::string expected;  // the loop's lines before the end line, timing aside
};

TEST(AnswerEnd, AThousandMixedAnswersFromOneLoopReadWholeAndInOrder) {
  SKIP_WITHOUT_SHARED("pgn/pgnmentor_Fischer.pgn");
  const std::string pgn = temp_path("fischer.pgn");
  std::filesystem::copy_file(SharedData::path("pgn/pgnmentor_Fischer.pgn"), pgn);
  ASSERT_EQ(run_engine("", "make '" + pgn + "'").status, 0);
  const std::string db = pgn.substr(0, pgn.size() - 4) + ".trovik";

  // Sizes from nothing to every game listed with its headers; a refusal and a warning,
  // which print no document (the refusal) or a line before it (the warning).
  std::vector<Case> cases = {
      {"trovik", R"({"pass": true, "limit": 1})", ""},
      {"trovik", R"({"pass": true, "headers": true})", ""},
      {"trovik", R"({"player": "Fischer", "eco": "B9", "next-moves": true})", ""},
      {"trovik", R"({"sub-fen": "8/8/8/8/8/8/6B1/8", "stm": "black"})", ""},
      {"trovik", R"({"material": "KRKR", "limit": 3})", ""},
      {"trovik", R"({"player": "Nobody At All"})", ""},
      {"trovik", R"({"pas": true, "limit": 2})", ""},
      {"trovik", R"({"sub-fen": )", ""},
      {"games", R"({"white": "Fischer", "result": "1-0", "limit": 4})", ""},
      {"games", R"({"player": "Nobody At All"})", ""},
  };
  // The query's warnings, on standard error in one-shot mode, are info strings in the loop.
  for (Case& c : cases) {
    const BinaryRun one = run_engine("", std::string(c.command) + " '" + db + "' '" + c.query + "'");
    std::size_t at = 0;
    while ((at = one.err.find("Warning: ", at)) != std::string::npos) {
      const std::size_t end = one.err.find('\n', at) + 1;
      c.expected += "info string " + one.err.substr(at, end - at);
      at = end;
    }
    c.expected += untimed(one.out);
  }
  ASSERT_EQ(cases[6].expected.rfind("info string Warning: unknown query key \"pas\" ignored\n", 0), 0u);
  ASSERT_NE(cases[1].expected.size(), 0u);
  ASSERT_EQ(cases[7].expected, "");  // refused: nothing on standard output

  std::mt19937 random(24);
  std::vector<std::size_t> order(1000);
  std::string input;
  for (std::size_t& k : order) {
    k = random() % cases.size();
    input += std::string(cases[k].command) + " " + db + " " + cases[k].query + "\n";
  }
  BinarySession loop;
  ASSERT_TRUE(loop.started());
  ASSERT_TRUE(loop.send(input, 60));
  ASSERT_EQ(loop.finish(120), 0);

  const std::string& out = loop.output();
  std::size_t at = 0;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const Case& c = cases[order[n]];
    const std::string end = std::string("end ") + c.command + "\n";
    const std::size_t found = out.find(end, at);
    ASSERT_NE(found, std::string::npos) << "answer " << n << " has no end line";
    ASSERT_TRUE(found == 0 || out[found - 1] == '\n') << "answer " << n;
    EXPECT_EQ(untimed(out.substr(at, found - at)), c.expected) << "answer " << n << ": " << c.query;
    at = found + end.size();
  }
  EXPECT_EQ(out.substr(at), "");
  std::filesystem::remove(pgn);
  std::filesystem::remove(db);
  std::filesystem::remove(db + ".idx");
}

}  // namespace
