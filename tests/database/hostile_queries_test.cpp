// Queries as a careless or hostile client writes them, through "trovik": numbers that JSON
// allows but no double holds, "-0", keys given twice, and lists that repeat one value
// many thousands of times, which must cost what the value costs once.
#include <gtest/gtest.h>

#include <string>

#include "program.h"

namespace {

using dbtest::Folder;
using dbtest::run_program;
using dbtest::untimed;
using Made = dbtest::MadeGolden;

dbtest::Run trovik(const Folder& f, const std::string& query) {
  return run_program(f, "trovik games.trovik " + dbtest::quoted(query));
}

// The same query in the command loop, where a line may be far longer than an argument.
dbtest::Run trovik_in_loop(const Folder& f, const std::string& query, int seconds) {
  RunRequest req;
  req.input = "trovik games.trovik " + query + "\n";
  req.dir = f.path;
  req.seconds = seconds;
  return run_binary(req);
}

// A JSON list of `count` copies of a JSON value.
std::string repeated(const std::string& value, int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i)
    list += (i ? "," : "") + value;
  return list + "]";
}

TEST(HostileQueries, NumbersTooLargeForADoubleAreRefusedInTheProgramsWords) {
  Made m;
  const std::string digits400 = "1" + std::string(400, '0');
  struct Case {
    std::string query, message;
  } cases[] = {
      {R"({"pass": true, "limit": 1e400})",
       "the number 1e400 at byte 24 is too large (numbers are read up to about 1.8e308)"},
      // Also inside a key the language does not know, and after a text that looks like one.
      {R"({"white": "1e400", "zz": [1, -1e999]})",
       "the number -1e999 at byte 29 is too large (numbers are read up to about 1.8e308)"},
      {"{\"skip\": " + digits400 + "}",
       "the number " + digits400.substr(0, 40) + "... at byte 9 is too large (numbers are read up to about 1.8e308)"},
  };
  for (const Case& c : cases) {
    const dbtest::Run r = trovik(m.f, c.query);
    EXPECT_EQ(r.status, 1) << c.query;
    EXPECT_EQ(r.out, "") << c.query;
    EXPECT_EQ(r.err, "Invalid query: " + c.message + "\n") << c.query;
  }
}

TEST(HostileQueries, MinusZeroIsTheWholeNumberZero) {
  Made m;
  struct Case {
    const char* query;
    const char* same;
  } cases[] = {
      {R"({"pass": true, "limit": -0})", R"({"pass": true, "limit": 0})"},
      {R"({"pass": true, "skip": -0, "limit": 2})", R"({"pass": true, "skip": 0, "limit": 2})"},
      {R"({"elo-min": -0, "white-move": "e4"})", R"({"elo-min": 0, "white-move": "e4"})"},
  };
  for (const Case& c : cases) {
    const dbtest::Run r = trovik(m.f, c.query);
    EXPECT_EQ(r.status, 0) << c.query;
    EXPECT_EQ(r.err, "") << c.query;
    EXPECT_EQ(untimed(r.out), untimed(trovik(m.f, c.same).out)) << c.query;
  }
  // Other negative numbers stay refused.
  EXPECT_EQ(trovik(m.f, R"({"pass": true, "limit": -1})").err,
            "Invalid query: \"limit\" needs a whole number >= 0, not -1\n");
}

// The loop reads a line of up to 4 MB: a longer query is refused unread, and one just
// short of it is read (its unknown key warned about). A query text reaches 16 MB only
// through the arguments of a one-shot command, where the compiler refuses it unread.
TEST(HostileQueries, AQueryLongerThanALineOfTheLoopIsRefusedUnread) {
  Made m;
  const std::string head = R"(trovik games.trovik {"pass": true, "note": ")";
  const std::size_t line = std::size_t(4) << 20;
  const std::string over(line, 'x');
  const dbtest::Run r = trovik_in_loop(m.f, R"({"pass": true, "note": ")" + over + "\"}", 30);
  EXPECT_EQ(r.out, "info string Line too long (over 4194304 bytes), not carried out: trovik games.tro...\n");
  const std::string most(line - head.size() - 2, 'x');
  const dbtest::Run read = trovik_in_loop(m.f, R"({"pass": true, "note": ")" + most + "\"}", 30);
  EXPECT_NE(read.out.find("info string Warning: unknown query key \"note\" ignored\n"), std::string::npos)
      << read.out.substr(0, 300);
  EXPECT_NE(read.out.find("end trovik\n"), std::string::npos) << read.out.substr(0, 300);
}

TEST(HostileQueries, AKeyGivenTwiceIsWarnedAboutOnce) {
  Made m;
  struct Case {
    const char* query;
    const char* same;  // the query as it is read: the last value of each key
    const char* warnings;
  } cases[] = {
      {R"({"white-move": "e4", "white-move": "d4", "white-move": "c4"})", R"({"white-move": "c4"})",
       "Warning: query key \"white-move\" given more than once: its last value is read\n"},
      {R"({"sequence": [{"pass": true, "stm": "white", "stm": "black"}], "limit": 1, "limit": 2})",
       R"({"sequence": [{"pass": true, "stm": "black"}], "limit": 2})",
       "Warning: query key \"stm\" given more than once: its last value is read\n"
       "Warning: query key \"limit\" given more than once: its last value is read\n"},
      // The same key in two objects is no repetition.
      {R"({"sequence": [{"stm": "white"}, {"stm": "black"}]})", nullptr, ""},
  };
  for (const Case& c : cases) {
    const dbtest::Run r = trovik(m.f, c.query);
    EXPECT_EQ(r.status, 0) << c.query;
    EXPECT_EQ(r.err, c.warnings) << c.query;
    if (c.same) {
      EXPECT_EQ(untimed(r.out), untimed(trovik(m.f, c.same).out)) << c.query;
    }
  }
}

// Each check below took minutes before a repeated value was read once: the watchdog of a
// few seconds is the test.
TEST(HostileQueries, ARepeatedTagNameOfHeadersIsShownOnceAndCostsOnce) {
  Folder f;
  // Games of seven tags; only the first has the tag asked for, which each game is searched for.
  std::string pgn;
  for (int g = 0; g < 50000; ++g)
    pgn += std::string(g ? "" : "[Annotator \"A\"]\n") +
           "[Event \"E\"]\n[Site \"S\"]\n[Date \"2000.01.01\"]\n[Round \"1\"]\n[White \"W" +
           std::to_string(g) + "\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n";
  f.put("games.pgn", pgn);
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  const std::string many = R"({"pass": true, "limit": 0, "headers": )" + repeated("\"Annotator\"", 300000) + "}";
  const dbtest::Run r = trovik_in_loop(f, many, 15);
  const dbtest::Run once = trovik_in_loop(f, R"({"pass": true, "limit": 0, "headers": ["Annotator"]})", 15);
  EXPECT_NE(once.out.find("{ \"ofs\": 0, \"ply\": [0], \"headers\": {\"Annotator\": \"A\"}, "), std::string::npos)
      << once.out.substr(0, 400);
  EXPECT_EQ(untimed(r.out), untimed(once.out));
}

TEST(HostileQueries, ManyOpeningTextsCostALookUpEach) {
  Made m;
  const std::string texts = repeated("\"Philidor Defense\"", 100000);
  const std::string many = R"({"count": true, "opening": )" + texts.substr(0, texts.size() - 1) + ", " +
                           repeated("\"k\"", 100000).substr(1) + "}";
  const dbtest::Run r = trovik_in_loop(m.f, many, 15);
  const dbtest::Run few = trovik_in_loop(m.f, R"({"count": true, "opening": ["Philidor Defense", "k"]})", 15);
  EXPECT_NE(few.out.find("\"total matches\": 2,"), std::string::npos) << few.out;
  EXPECT_EQ(untimed(r.out), untimed(few.out));
}

}  // namespace
