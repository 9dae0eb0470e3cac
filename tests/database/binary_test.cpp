// The database commands as users meet them: the built program run with "make" and
// "trovik", in one-shot and interactive mode, compared byte for byte with golden files
// (timing figures masked), with the exit status of every refused or failed command.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "database/file_helpers.h"

namespace {

using dbtest::read_file;
using dbtest::write_file;

const std::string Data = std::string(VELTRANE_TEST_DATA) + "/database";

// A scratch directory holding a copy of the fixture PGN.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/veltrane-db-XXXXXX";
    dir = mkdtemp(name) ? name : "";
    write_file(dir + "/games.pgn", read_file(Data + "/games.pgn"));
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir;
};

// True when a temporary database file is left in dir.
bool has_temporary(const std::string& dir) {
  bool found = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      found |= std::string(e->d_name).rfind(".trovik-", 0) == 0;
    closedir(d);
  }
  return found;
}

struct Outcome {
  std::string out, err;
  int status;
};

// Runs the program in dir with the arguments and the standard input given, under a
// liveness watchdog (status 124 when it fires).
Outcome run(const std::string& dir, const std::string& args, const std::string& input = "") {
  write_file(dir + "/stdin.txt", input);
  const std::string cmd = "cd '" + dir + "' && timeout 60 '" + VELTRANE_BINARY + "' " + args +
                          " < stdin.txt > stdout.txt 2> stderr.txt";
  const int rc = std::system(cmd.c_str());
  return {read_file(dir + "/stdout.txt"), read_file(dir + "/stderr.txt"),
          WIFEXITED(rc) ? WEXITSTATUS(rc) : -1};
}

// The text with the timing figures of both documents replaced by "T".
std::string masked(std::string text) {
  for (const char* key : {"\"Games/second\": ", "\"Moves/second\": ", "\"MBytes/second\": ",
                          "\"Processing time (ms)\": ", "\"moves/second\": ",
                          "\"processing time (ms)\": "})
    for (std::size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
      const std::size_t from = p + std::string(key).size();
      const std::size_t to = text.find_first_not_of("0123456789.e+-", from);
      text.replace(from, to - from, "T");
    }
  return text;
}

// The JSON words of a query as a shell passes them: one argument per blank-separated word.
std::string as_arguments(const std::string& query) {
  std::istringstream is(query);
  std::string word, args;
  while (is >> word)
    args += " '" + word + "'";
  return args;
}

TEST(DatabaseCommand, MakeWritesTheGoldenDatabase) {
  Scratch s;
  const Outcome r = run(s.dir, "make games.pgn");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(masked(r.out), read_file(Data + "/make.expected"));
  EXPECT_EQ(r.err.rfind("\nProcessing...", 0), 0u);
  EXPECT_EQ(r.err.substr(r.err.size() - 5), "done\n");
  EXPECT_TRUE(read_file(s.dir + "/games.trovik") == read_file(Data + "/games.trovik"));
  EXPECT_EQ(read_file(s.dir + "/games.trovik.idx").substr(0, 8), "VLTINDEX");
  // The first-offset argument goes into the first record only.
  EXPECT_EQ(run(s.dir, "make games.pgn 258").status, 0);
  const std::string b = read_file(s.dir + "/games.trovik"), golden = read_file(Data + "/games.trovik");
  EXPECT_EQ(b.substr(0, 8), std::string("\0\0\0\0\0\0\1\2", 8));
  EXPECT_EQ(b.substr(8), golden.substr(8));
}

TEST(DatabaseCommand, TrovikAnswersMatchTheGoldenFile) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  std::ifstream queries(Data + "/queries.txt");
  std::string query, answers;
  while (std::getline(queries, query)) {
    const Outcome r = run(s.dir, "trovik games.trovik" + as_arguments(query));
    EXPECT_EQ(r.status, 0) << query;
    answers += "> " + query + "\n" + masked(r.out);
  }
  EXPECT_EQ(answers, read_file(Data + "/trovik.expected"));
}

TEST(DatabaseCommand, EveryThreadCountGivesTheSameAnswer) {
  Scratch s;
  std::string pgn;
  const std::string games = read_file(Data + "/games.pgn");
  for (int i = 0; i < 30; ++i)
    pgn += games + "\n\n";
  write_file(s.dir + "/many.pgn", pgn);
  ASSERT_EQ(run(s.dir, "make many.pgn").status, 0);
  std::string input;
  const int counts[] = {1, 2, 3, 4, 5, 7, 8, 11, 16};
  for (int t : counts)
    input += "setoption name Threads value " + std::to_string(t) +
             "\ntrovik many.trovik {\"sequence\": [{\"white-move\": \"e4\"}, {\"stm\": \"white\"}]}\n";
  // Each option change waits for the query before it; the end of input lets the last one finish.
  const Outcome r = run(s.dir, "", input);
  EXPECT_EQ(r.status, 0);
  const std::string out = masked(r.out);
  const std::size_t first = out.find("\n}\n");
  ASSERT_NE(first, std::string::npos);
  const std::string one = out.substr(0, first + 3);
  EXPECT_NE(one.find("\"match count\": 120,"), std::string::npos) << one;
  std::string expected;
  for (std::size_t i = 0; i < sizeof(counts) / sizeof(counts[0]); ++i)
    expected += one;
  EXPECT_EQ(out, expected);
}

TEST(DatabaseCommand, RefusedQueriesInTheLoopAndInOneShotMode) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const Outcome loop = run(s.dir, "",
                       "trovik games.trovik {\"white-move\": 4}\n"
                       "trovik games.trovik {\"pass\"\n"
                       "trovik games.trovik {\"material\": \"KQ\"}\n"
                       "trovik games.trovik {\"result\": \"1-0\"}\nquit\n");
  EXPECT_EQ(loop.status, 0);
  EXPECT_EQ(loop.out.find("\"match count\": 1,"), loop.out.rfind("\"match count\""));
  EXPECT_NE(loop.out.find("\"match count\": 1,"), std::string::npos);
  EXPECT_NE(loop.err.find("Invalid query: \"white-move\" needs a text"), std::string::npos);
  write_file(s.dir + "/bom.txt", "\xEF\xBB\xBF{\"pass\":");  // a byte order mark first
  const Outcome bom = run(s.dir, "trovik games.trovik \"$(cat bom.txt)\" 1}");
  EXPECT_EQ(bom.status, 0) << bom.err;
  EXPECT_NE(bom.out.find("\"match count\": 6,"), std::string::npos);
  const Outcome once = run(s.dir, "trovik games.trovik '{\"stm\":' 7 '}'");
  EXPECT_EQ(once.status, 1);
  EXPECT_EQ(once.out, "");
  EXPECT_NE(once.err.find("Invalid query"), std::string::npos);
}

TEST(DatabaseCommand, FailuresEndWithStatusOne) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  mkdir((s.dir + "/folder.pgn").c_str(), 0755);
  write_file(s.dir + "/locked.trovik", "");
  chmod((s.dir + "/locked.trovik").c_str(), 0);
  mkfifo((s.dir + "/fifo.pgn").c_str(), 0644);
  mkfifo((s.dir + "/fifo.trovik").c_str(), 0644);
  struct Case {
    std::string args, message;
  } cases[] = {
      {"make", "Missing PGN file name...\n"},
      {"trovik", "Missing database file name...\n"},
      {"trovik games.trovik", "Invalid query: missing query\n"},
      {"make missing.pgn", "Could not mmap() missing.pgn: No such file or directory\n"},
      {"trovik missing.trovik {}", "Could not mmap() missing.trovik: No such file or directory\n"},
      {"make games.pgn 12x", "Wrong first game offset: '12x'\n"},
      {"make games.pgn -5", "Wrong first game offset: '-5'\n"},
      {"make nodir/games.pgn", "Could not mmap() nodir/games.pgn: No such file or directory\n"},
      {"make folder.pgn", "Could not mmap() folder.pgn: Is a directory\n"},
      // Neither open() nor a read may wait for a writer that never comes.
      {"make fifo.pgn", "Could not mmap() fifo.pgn: not a regular file\n"},
      {"trovik fifo.trovik {}", "Could not mmap() fifo.trovik: not a regular file\n"},
  };
  if (geteuid() != 0) {  // root reads any file
    EXPECT_EQ(run(s.dir, "trovik locked.trovik {}").err,
              "Could not mmap() locked.trovik: Permission denied\n");
  }
  for (const Case& c : cases) {
    const Outcome r = run(s.dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST(DatabaseCommand, FailuresInTheLoopAreReportedAndTheLoopGoesOn) {
  Scratch s;
  write_file(s.dir + "/bad.pgn", "1. e4 e5 Nf3 *\n");
  const Outcome r = run(s.dir, "",
                        "trovik nosuch.trovik {\"pass\":true}\nisready\nmake\nmake nosuch.pgn\n"
                        "make bad.pgn\ntrovik\ntrovik games.pgn\nisready\n"
                        "make games.pgn\ntrovik games.trovik {\"result\": \"0-1\"}\nquit\n");
  EXPECT_EQ(r.status, 0);
  const std::string out = masked(r.out);
  EXPECT_EQ(out.substr(0, 16), "readyok\nreadyok\n") << out;
  EXPECT_NE(out.find("\"match count\": 1,"), std::string::npos) << out;
  EXPECT_EQ(r.err.rfind("Could not mmap() nosuch.trovik: No such file or directory\n"
                        "Missing PGN file name...\n"
                        "Could not mmap() nosuch.pgn: No such file or directory\n",
                        0),
            0u)
      << r.err;
  for (const char* message : {"Wrong NEXT_MOVE: 'Nf3 *\n'", "Missing database file name...\n",
                              "Invalid query: missing query\n"})
    EXPECT_NE(r.err.find(message), std::string::npos) << message << " in " << r.err;
  EXPECT_FALSE(has_temporary(s.dir));
}

TEST(DatabaseCommand, FailedMakeLeavesNoTruncatedDatabase) {
  Scratch s;
  // A scanner error half way: the old database stays as it was, no temporary remains.
  write_file(s.dir + "/bad.pgn", read_file(Data + "/games.pgn") + "\n1. e4 e5 Nf3 *\n");
  write_file(s.dir + "/bad.trovik", "old");
  const Outcome r = run(s.dir, "make bad.pgn");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Wrong NEXT_MOVE: 'Nf3 *\n' \n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(s.dir + "/bad.trovik"), "old");
  EXPECT_FALSE(has_temporary(s.dir));
  // A database that cannot be created (a directory stands in its place).
  mkdir((s.dir + "/games.trovik").c_str(), 0755);
  write_file(s.dir + "/games.trovik/keep", "x");
  const Outcome c = run(s.dir, "make games.pgn");
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("Could not create games.trovik\n"), std::string::npos) << c.err;
  EXPECT_EQ(read_file(s.dir + "/games.trovik/keep"), "x");
  EXPECT_FALSE(has_temporary(s.dir));
}

TEST(DatabaseCommand, MakeOnEveryThreadCountWritesTheSameDatabase) {
  Scratch s;
  std::string many;
  for (int i = 0; i < 60; ++i)
    many += read_file(Data + "/games.pgn") + "\n\n";
  write_file(s.dir + "/many.pgn", many);
  write_file(s.dir + "/bad.pgn", many + "[Event \"bad\"]\n\n1. e4 e5 Nf3 *\n\n" + many);
  const Outcome all = run(s.dir, "make many.pgn");  // one-shot: all cores
  ASSERT_EQ(all.status, 0) << all.err;
  const std::string database = read_file(s.dir + "/many.trovik");
  const Outcome bad = run(s.dir, "make bad.pgn");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  for (int threads : {1, 2, 3, 8, 15}) {
    const std::string set = "setoption name Threads value " + std::to_string(threads) + "\n";
    const Outcome r = run(s.dir, "", set + "make many.pgn\nquit\n");
    EXPECT_EQ(r.status, 0) << threads;
    EXPECT_EQ(masked(r.out), masked(all.out)) << threads;
    EXPECT_EQ(r.err, all.err) << threads;
    EXPECT_TRUE(read_file(s.dir + "/many.trovik") == database) << threads;
    const Outcome b = run(s.dir, "", set + "make bad.pgn\nquit\n");
    EXPECT_EQ(b.err, bad.err) << threads;
    EXPECT_EQ(access((s.dir + "/bad.trovik").c_str(), F_OK), -1) << threads;
    setenv("VELTRANE_THREADS", std::to_string(threads).c_str(), 1);
    const Outcome once = run(s.dir, "make many.pgn");
    unsetenv("VELTRANE_THREADS");
    EXPECT_EQ(once.err, all.err) << threads;
    EXPECT_TRUE(read_file(s.dir + "/many.trovik") == database) << threads;
  }
}

TEST(DatabaseCommand, EdgesOfTheQueryAsUsersMeetThem) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  write_file(s.dir + "/empty.trovik", "");
  const char* const NoMatches =
      "{\n    \"moves\": 0,\n    \"match count\": 0,\n    \"moves/second\": T,\n"
      "    \"processing time (ms)\": T,\n    \"matches\":\n    [\n    ]\n}\n";
  const Outcome empty = run(s.dir, "trovik empty.trovik '{\"pass\": true}'");
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(masked(empty.out), NoMatches);
  EXPECT_EQ(empty.err, "");
  // skip + limit beyond the largest count: the sum saturates instead of wrapping to 0.
  const std::string top = "18446744073709551615";
  const Outcome paged = run(s.dir, "trovik games.trovik '{\"pass\": true, \"skip\": 4, \"limit\": " + top + "}'");
  EXPECT_EQ(masked(paged.out), "{\n    \"moves\": 84,\n    \"match count\": 2,\n    \"moves/second\": T,\n"
                               "    \"processing time (ms)\": T,\n    \"matches\":\n    [\n"
                               "        { \"ofs\": 983, \"ply\": [0] }, \n"
                               "        { \"ofs\": 1016, \"ply\": [0] }\n    ]\n}\n");
  const Outcome far = run(s.dir, "trovik games.trovik '{\"pass\": true, \"skip\": " + top + ", \"limit\": " + top + "}'");
  EXPECT_EQ(masked(far.out), "{\n    \"moves\": 84,\n    \"match count\": 0,\n    \"moves/second\": T,\n"
                             "    \"processing time (ms)\": T,\n    \"matches\":\n    [\n    ]\n}\n");
  // Nesting far deeper than any query: refused with a short message, in both modes.
  write_file(s.dir + "/open.txt", "{\"sub-fen\": " + std::string(100000, '['));
  write_file(s.dir + "/close.txt", std::string(100000, ']') + "}");
  const Outcome deep = run(s.dir, "trovik games.trovik \"$(cat open.txt)\" \"$(cat close.txt)\"");
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.err, "Invalid query: the query is nested deeper than 64 levels\n");
  const Outcome deepLoop =
      run(s.dir, "", "trovik games.trovik " + read_file(s.dir + "/open.txt") +
                         read_file(s.dir + "/close.txt") + "\nisready\n");
  EXPECT_EQ(deepLoop.status, 0);
  EXPECT_EQ(deepLoop.out, "readyok\n");
  EXPECT_EQ(deepLoop.err, "Invalid query: the query is nested deeper than 64 levels\n");
}

TEST(DatabaseCommand, IgnoredKeysAreWarnedAndTheAnswerStays) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const Outcome plain = run(s.dir, "trovik games.trovik '{\"result\": \"1-0\"}'");
  const Outcome typo = run(s.dir, "trovik games.trovik '{\"result\": \"1-0\", \"stm\": \"blak\", \"sub_fen\": 1}'");
  EXPECT_EQ(typo.status, 0);
  EXPECT_EQ(masked(typo.out), masked(plain.out));
  EXPECT_EQ(typo.err, "Warning: unknown query key \"sub_fen\" ignored\n"
                      "Warning: unknown value \"blak\" of \"stm\" ignored\n");
  const Outcome loop = run(s.dir, "", "trovik games.trovik {\"result\": \"1-0\", \"pass\": false}\nquit\n");
  EXPECT_EQ(loop.status, 0);
  EXPECT_EQ(masked(loop.out),
            "info string Warning: value false of \"pass\" ignored: \"pass\" always holds\n" + masked(plain.out));
  EXPECT_EQ(loop.err, "");
}

TEST(DatabaseCommand, OneShotThreadsFollowTheEnvironment) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const std::string query = "trovik games.trovik '{\"stm\": \"black\"}'";
  const std::string answer = masked(run(s.dir, query).out);
  struct Case {
    const char* value;
    bool valid;
  } cases[] = {{"1", true}, {"3", true}, {"128", true}, {"0", false},
               {"129", false}, {"-2", false}, {"two", false}, {"", false}};
  for (const Case& c : cases) {
    setenv("VELTRANE_THREADS", c.value, 1);
    const Outcome r = run(s.dir, query);
    EXPECT_EQ(r.status, 0) << c.value;
    EXPECT_EQ(masked(r.out), answer) << c.value;
    const std::string warning = std::string("Warning: VELTRANE_THREADS must be a number from 1 to 128, not '") +
                                c.value + "'; using ";
    EXPECT_EQ(r.err.rfind(warning, 0) == 0, !c.valid) << c.value << ": " << r.err;
    if (c.valid) {
      EXPECT_EQ(r.err, "") << c.value;
    }
  }
  unsetenv("VELTRANE_THREADS");
}

TEST(DatabaseCommand, MakeNeverOverwritesItsInput) {
  Scratch s;
  const std::string pgn = read_file(s.dir + "/games.pgn");
  write_file(s.dir + "/same.trovik", pgn);
  // By name, and by identity: "g.trovik" is a link to the input "g".
  write_file(s.dir + "/g", pgn);
  ASSERT_EQ(symlink("g", (s.dir + "/g.trovik").c_str()), 0);
  for (const char* name : {"same.trovik", "g"}) {
    const Outcome r = run(s.dir, std::string("make ") + name);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_NE(r.err.find(std::string("Could not create ") + name +
                         (name[1] ? "" : ".trovik") + ": it is the input file\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(read_file(s.dir + "/same.trovik"), pgn);
  EXPECT_EQ(read_file(s.dir + "/g"), pgn);
  EXPECT_FALSE(has_temporary(s.dir));
}

TEST(DatabaseCommand, DatabaseNameIsCutWithinTheFileName) {
  Scratch s;
  mkdir((s.dir + "/dir.v2").c_str(), 0755);
  write_file(s.dir + "/dir.v2/games", read_file(Data + "/games.pgn"));
  const Outcome r = run(s.dir, "make dir.v2/games");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"DB file\": \"dir.v2/games.trovik\""), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(s.dir + "/dir.v2/games.trovik") == read_file(Data + "/games.trovik"));
  EXPECT_EQ(access((s.dir + "/dir.trovik").c_str(), F_OK), -1);
}

TEST(DatabaseCommand, MakeWarnsAboutWhatItDoesNotStore) {
  Scratch s;
  struct Case {
    std::string pgn, warning;
  } cases[] = {
      {std::string(5000, 'x'), "No game stored\n"},
      {std::string(5000, '\0'), "No game stored\n"},
      {"[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n1. Kb1 *\n", "No game stored\n"},
      {"[Event \"a\"]\n[FEN \"" + std::string(300, '8') + "\"]\n\n1. e4 *\n",
       "\nFEN tag too long, not stored: offset 0\n"},
  };
  for (const Case& c : cases) {
    write_file(s.dir + "/nothing.pgn", c.pgn);
    const Outcome r = run(s.dir, "make nothing.pgn");
    EXPECT_EQ(r.status, 0) << c.warning;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("done\nNo game stored\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"DB file size\": 0,"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(s.dir + "/nothing.trovik"), "");
  }
}

}  // namespace
