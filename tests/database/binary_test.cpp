// The database commands as users meet them: the built program run with "make" and
// "trovik", in one-shot and interactive mode, compared byte for byte with golden files
// (timing figures masked), with the exit status of every refused or failed command.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "binary_run.h"
#include "pgn_tags.h"
#include "shared_data.h"

#include "database/file_helpers.h"

namespace {

using dbtest::read_file;
using dbtest::write_file;

// The golden files are only read from here. Whatever a test writes goes to its own Scratch
// directory, so tests cannot disturb each other's input.
const std::string Data = std::string(VELTRANE_TEST_DATA) + "/database";

// A scratch directory holding a copy of the fixture PGN.
class Scratch {
 public:
  // mkdtemp replaces the X's in place with a unique suffix, so the template has to be a writable
  // array and not a pointer to a literal.
  Scratch() {
    char name[] = "/tmp/veltrane-db-XXXXXX";
    dir = mkdtemp(name) ? name : "";
    write_file(dir + "/games.pgn", read_file(Data + "/games.pgn"));
  }
  // Removes the whole tree, because tests also leave subdirectories, FIFOs and links in it. rm
  // deletes a link itself and does not follow it.
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir;
};

// True when a temporary database file is left in dir.
bool has_temporary(const std::string& dir) {
  // rfind with position 0 can match only at the very start of a name, so finished files such as
  // games.trovik do not count. A directory that cannot be opened gives false.
  bool found = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      found |= std::string(e->d_name).rfind(".trovik-", 0) == 0;
    closedir(d);
  }
  return found;
}

using Outcome = BinaryRun;

// Runs the program in dir with the arguments and the standard input given.
Outcome run(const std::string& dir, const std::string& args, const std::string& input = "") {
  RunRequest req;
  req.dir = dir;
  req.args = args;
  req.input = input;
  return run_binary(req);
}

// The text with the timing figures of both documents replaced by "T".
std::string masked(std::string text) {
  for (const char* key : {"\"Games/second\": ", "\"Moves/second\": ", "\"MBytes/second\": ",
                          "\"Processing time (ms)\": ", "\"moves/second\": ",
                          "\"processing time (ms)\": "})
    for (std::size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
      // The figure runs from the end of the key to the first character that cannot belong to a
      // number, exponent and sign included: "moves/second": 1.5e+06, becomes "moves/second": T,
      // with the comma kept. The search is case-sensitive, so the keys of both spellings are
      // listed, and it goes on after each hit, so several documents in one text are all masked.
      const std::size_t from = p + std::string(key).size();
      const std::size_t to = text.find_first_not_of("0123456789.e+-", from);
      text.replace(from, to - from, "T");
    }
  return text;
}

// The JSON words of a query as a shell passes them: one argument per blank-separated word.
std::string as_arguments(const std::string& query) {
  // {"stm": "white"} becomes '{"stm":' '"white"}', two arguments that the program has to join
  // again into one query. The words are put in single quotes, so a query must not contain one
  // itself.
  std::istringstream is(query);
  std::string word, args;
  while (is >> word)
    args += " '" + word + "'";
  return args;
}

// Compares everything "make" produces with the golden files: the report on standard output, the
// progress text on standard error, the database and its index.
TEST(DatabaseCommand, MakeWritesTheGoldenDatabase) {
  Scratch s;
  const Outcome r = run(s.dir, "make games.pgn");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(masked(r.out), read_file(Data + "/make.expected"));
  EXPECT_EQ(r.err.rfind("\nProcessing...", 0), 0u);
  EXPECT_EQ(r.err.substr(r.err.size() - 5), "done\n");
  // The binary files are compared inside EXPECT_TRUE, so that a mismatch does not print their raw
  // bytes.
  EXPECT_TRUE(read_file(s.dir + "/games.trovik") == read_file(Data + "/games.trovik"));
  // The index too (other tests use the golden one beside the golden database).
  EXPECT_TRUE(read_file(s.dir + "/games.trovik.idx") == read_file(Data + "/games.trovik.idx"));
  // The first-offset argument goes into the first record only.
  EXPECT_EQ(run(s.dir, "make games.pgn 258").status, 0);
  // 258 is 0x0102, so the first record opens with the eight bytes 0 0 0 0 0 0 1 2, most
  // significant byte first. The expected text needs its explicit length, since a plain literal
  // would end at the first zero byte. From byte 8 on nothing may differ from a run without the
  // argument.
  const std::string b = read_file(s.dir + "/games.trovik"), golden = read_file(Data + "/games.trovik");
  EXPECT_EQ(b.substr(0, 8), std::string("\0\0\0\0\0\0\1\2", 8));
  EXPECT_EQ(b.substr(8), golden.substr(8));
}

// "--base OFFSET" adds the offset to every game's (a piece cut out of a bigger file at that
// byte answers with the bigger file's offsets), and its games still come from its own file.
TEST(DatabaseCommand, MakeWithAnOffsetBaseMovesEveryGame) {
  Scratch s;
  const std::string all = "{\"pass\": true, \"headers\": [\"White\"]}";
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const nlohmann::json plain = nlohmann::json::parse(run(s.dir, "trovik games.trovik '" + all + "'").out);
  const std::string games = run(s.dir, "games games.trovik '" + all + "'").out;
  ASSERT_EQ(run(s.dir, "make games.pgn --base 1000000").status, 0);
  const Outcome based = run(s.dir, "trovik games.trovik '" + all + "'");
  ASSERT_EQ(based.status, 0) << based.err;
  nlohmann::json expected = plain["matches"];
  ASSERT_GT(expected.size(), 1u);
  for (nlohmann::json& m : expected)
    m["ofs"] = m["ofs"].get<std::uint64_t>() + 1000000;
  EXPECT_EQ(nlohmann::json::parse(based.out)["matches"], expected);
  const Outcome written = run(s.dir, "games games.trovik '" + all + "'");
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, games);
}

// The text with the "moves" figure replaced by "M": with the index it counts the moves
// replayed, which is fewer where games are passed over.
std::string moves_masked(std::string text) {
  // The closing quote and colon belong to the key, so "moves/second" is not touched. Only digits
  // are replaced, and the comma after them stays.
  const std::string key = "\"moves\": ";
  for (std::size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
    const std::size_t from = p + key.size();
    text.replace(from, text.find_first_not_of("0123456789", from) - from, "M");
  }
  return text;
}

// Asks each query twice, first with the index that "make" wrote and then with that index renamed
// away, and collects both sets of answers in the layout of the golden file: a "> " line with the
// query, then the masked document.
TEST(DatabaseCommand, TrovikAnswersMatchTheGoldenFileWithAndWithoutTheIndex) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  std::ifstream queries(Data + "/queries.txt");
  std::string query, indexed, replayed;
  while (std::getline(queries, query)) {
    const Outcome r = run(s.dir, "trovik games.trovik" + as_arguments(query));
    EXPECT_EQ(r.status, 0) << query;
    // With a fitting index no message may mention it; a warning here would mean that the first
    // pass had silently been a second replay pass.
    EXPECT_EQ(r.err.find("index"), std::string::npos) << query;
    indexed += "> " + query + "\n" + masked(r.out);
  }
  ASSERT_EQ(std::rename((s.dir + "/games.trovik.idx").c_str(), (s.dir + "/aside.idx").c_str()), 0);
  // The first loop ended by running into the end of the file, which leaves the stream in a failed
  // state. Without clear() the seek would fail and the second loop would read no queries at all.
  queries.clear();
  queries.seekg(0);
  while (std::getline(queries, query)) {
    const Outcome r = run(s.dir, "trovik games.trovik" + as_arguments(query));
    EXPECT_EQ(r.status, 0) << query;
    EXPECT_NE(r.err.find("Warning: there is no index file games.trovik.idx; every game is replayed\n"),
              std::string::npos);
    replayed += "> " + query + "\n" + masked(r.out);
  }
  // The golden file holds the answers of the full replay, where the "moves" figure is fixed too.
  // The indexed answers may differ from it in that figure alone, so they are compared with it
  // masked on both sides.
  EXPECT_EQ(replayed, read_file(Data + "/trovik.expected"));
  EXPECT_EQ(moves_masked(indexed), moves_masked(replayed));
}

// An index that cannot be used must cost only speed: the query still ends with status 0 and the
// same matches, and one exact warning names the reason.
TEST(DatabaseCommand, AnIndexThatDoesNotFitIsIgnored) {
  Scratch s;
  const std::string games = read_file(Data + "/games.pgn");
  // The same games twice give a database of another size, and so an index that is well formed but
  // belongs to other data.
  write_file(s.dir + "/two.pgn", games + "\n" + games);
  ASSERT_EQ(run(s.dir, "make two.pgn").status, 0);
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const std::string query = " '{\"white-move\": \"e4\"}'";
  const Outcome good = run(s.dir, "trovik games.trovik" + query);
  // An empty error text proves that the untouched index was accepted, so the warnings below come
  // from the replaced bytes.
  ASSERT_EQ(good.err, "");
  const std::string index = read_file(s.dir + "/games.trovik.idx");
  // In order: a sound index of another database, one cut in half, one of the right length with
  // byte 100 overwritten, a short text, and an empty file, which has a warning of its own.
  const struct {
    std::string bytes, warning;
  } cases[] = {
      {read_file(s.dir + "/two.trovik.idx"), "does not belong to this database (run make again)"},
      {index.substr(0, index.size() / 2), "is damaged"},
      {index.substr(0, 100) + "x" + index.substr(101), "is damaged"},
      {"not an index", "is damaged"},
      {"", "cannot be read"},
  };
  for (const auto& c : cases) {
    write_file(s.dir + "/games.trovik.idx", c.bytes);
    const Outcome r = run(s.dir, "trovik games.trovik" + query);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: the index file games.trovik.idx " + c.warning +
                         "; every game is replayed\n");
    // Only the count of replayed moves may differ from the answer given with the index.
    EXPECT_EQ(moves_masked(masked(r.out)), moves_masked(masked(good.out)));
  }
  // A FIFO under the index's name is passed over without waiting for a writer.
  ASSERT_EQ(std::remove((s.dir + "/games.trovik.idx").c_str()), 0);
  // Opening a FIFO for reading normally blocks until a writer appears. If the program did that,
  // the watchdog in run would end it with status 124 instead of 0.
  ASSERT_EQ(mkfifo((s.dir + "/games.trovik.idx").c_str(), 0644), 0);
  const Outcome fifo = run(s.dir, "trovik games.trovik" + query);
  EXPECT_EQ(fifo.status, 0);
  EXPECT_EQ(fifo.err, "Warning: the index file games.trovik.idx is not a regular file; every game "
                      "is replayed\n");
  EXPECT_EQ(moves_masked(masked(fifo.out)), moves_masked(masked(good.out)));
}

// Makes many.trovik in dir from the golden games 30 times over; returns make's status.
int make_many(const std::string& dir) {
  std::string pgn;
  const std::string games = read_file(Data + "/games.pgn");
  for (int i = 0; i < 30; ++i)
    pgn += games + "\n\n";
  write_file(dir + "/many.pgn", pgn);
  return run(dir, "make many.pgn").status;
}

TEST(DatabaseCommand, EveryThreadCountGivesTheSameAnswer) {
  Scratch s;
  ASSERT_EQ(make_many(s.dir), 0);
  std::string input;
  const int counts[] = {1, 2, 3, 4, 5, 7, 8, 11, 16};
  for (int t : counts)
    input += "setoption name Threads value " + std::to_string(t) +
             "\ntrovik many.trovik {\"sequence\": [{\"white-move\": \"e4\"}, {\"stm\": \"white\"}]}\n";
  // Each option change waits for the query before it; the end of input lets the last one finish.
  const Outcome r = run(s.dir, "", input);
  EXPECT_EQ(r.status, 0);
  const std::string out = masked(r.out);
  const std::size_t first = out.find("\n}\nend trovik\n");
  ASSERT_NE(first, std::string::npos);
  const std::string one = out.substr(0, first + 14);
  EXPECT_NE(one.find("\"match count\": 120,"), std::string::npos) << one;
  std::string expected;
  for (std::size_t i = 0; i < sizeof(counts) / sizeof(counts[0]); ++i)
    expected += one;
  EXPECT_EQ(out, expected);
}

// A "headers" name that no game has is refused in both modes with the same words; the
// loop also tells a program which name it was, in a Fault line before the end line.
TEST(DatabaseCommand, AMissingTagNameIsToldToProgramsInTheLoop) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const std::string query = "{\"pass\": true, \"headers\": [\"White\", \"No_Such\", \"Annotator2\"]}";
  const std::string refusal = "Invalid query: \"headers\" names a tag that no game of the database has: \"No_Such\"\n";
  const Outcome oneShot = run(s.dir, "trovik games.trovik '" + query + "'");
  EXPECT_EQ(oneShot.status, 1);
  EXPECT_EQ(oneShot.out, "");
  EXPECT_EQ(oneShot.err, refusal);
  const Outcome loop = run(s.dir, "", "trovik games.trovik " + query + "\ntrovik games.trovik {\"pass\": true, \"limit\": 1}\n");
  EXPECT_EQ(loop.status, 0);
  EXPECT_EQ(loop.err, refusal);
  EXPECT_EQ(loop.out.rfind("info string Fault: {\"fault\":\"missing tag\",\"tag\":\"No_Such\"}\nend trovik\n{", 0), 0u)
      << loop.out;
  EXPECT_EQ(loop.out.find("Fault", 20), std::string::npos) << loop.out;  // none for the answered query
}

// A refused query must not end the command loop, while in one-shot mode it ends the program with
// status 1 and nothing on standard output.
TEST(DatabaseCommand, RefusedQueriesInTheLoopAndInOneShotMode) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const Outcome loop = run(s.dir, "",
                       "trovik games.trovik {\"white-move\": 4}\n"
                       "trovik games.trovik {\"pass\"\n"
                       "trovik games.trovik {\"material\": \"KQ\"}\n"
                       "trovik games.trovik {\"result\": \"1-0\"}\nquit\n");
  EXPECT_EQ(loop.status, 0);
  // The first answer with count 1 is also the last answer of any kind, so only the last of the
  // four queries was answered. Both searches would also agree if neither found anything, which the
  // next check rules out.
  EXPECT_EQ(loop.out.find("\"match count\": 1,"), loop.out.rfind("\"match count\""));
  EXPECT_NE(loop.out.find("\"match count\": 1,"), std::string::npos);
  EXPECT_NE(loop.err.find("Invalid query: \"white-move\" needs a text"), std::string::npos);
  write_file(s.dir + "/bom.txt", "\xEF\xBB\xBF{\"pass\":");  // a byte order mark first
  // The file ends after the colon, so the program sees two arguments, the byte order mark with
  // {"pass": and then 1}, and has to drop the mark and join them. "pass" matches each of the
  // fixture's 6 games.
  const Outcome bom = run(s.dir, "trovik games.trovik \"$(cat bom.txt)\" 1}");
  EXPECT_EQ(bom.status, 0) << bom.err;
  EXPECT_NE(bom.out.find("\"match count\": 6,"), std::string::npos);
  // Three arguments that join to well-formed JSON with a number where "stm" expects a text.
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
      {"make games.pgn --base 12x", "Wrong offset base: '12x'\n"},
      {"make games.pgn --base", "Wrong offset base: ''\n"},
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
                        "make games.pgn\ntrovik games.trovik\ntrovik games.trovik {\"result\": \"0-1\"}\n"
                        "quit\n");
  EXPECT_EQ(r.status, 0);
  const std::string out = masked(r.out);
  // The broken game of bad.pgn is skipped: a database without games. Every database
  // command ends with its end line, a refused one too.
  EXPECT_EQ(out.rfind("end trovik\nreadyok\n{\n    \"Games\": 1,", 0), 0u) << out;
  EXPECT_NE(out.find("\"Skipped games\": 1,\n"), std::string::npos) << out;
  EXPECT_NE(out.find("}\nend trovik\nend trovik\nreadyok\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"match count\": 1,"), std::string::npos) << out;
  EXPECT_EQ(r.err.rfind("Could not mmap() nosuch.trovik: No such file or directory\n"
                        "Missing PGN file name...\n"
                        "Could not mmap() nosuch.pgn: No such file or directory\n",
                        0),
            0u)
      << r.err;
  for (const char* message : {"Skipped game 1 (? - ?), line 1, byte 0: a move stands where a move "
                              "number was expected: \"Nf3 *\"\n",
                              "Missing database file name...\n",
                              "games.pgn is not a database made by make; it looks like a PGN "
                              "file: run make first\n",
                              "Invalid query: missing query\n"})
    EXPECT_NE(r.err.find(message), std::string::npos) << message << " in " << r.err;
  EXPECT_FALSE(has_temporary(s.dir));
}

// A command-loop session in dir whose lines come from the shell script `script`. In it,
// `answered WORD` sends the line WORD and waits until the loop has answered it ("Unknown
// command: WORD", which comes only after the query before it has ended), so that the
// script can change files between two queries of one session. The session ends with
// "answered end" ("quit" would stop the queries still waiting).
Outcome session(const std::string& dir, const std::string& script) {
  write_file(dir + "/session.sh",
             "answered() { echo \"$1\"; until grep -qx \"Unknown command: $1\" stdout.txt; do "
             "sleep 0.01; done; }\n" + script + "answered end\necho quit\n");
  write_file(dir + "/stdout.txt", "");
  RunRequest req;
  req.dir = dir;
  req.before = "sh session.sh |";
  req.out = "stdout.txt";
  Outcome r = run_binary(req);
  r.out = read_file(dir + "/stdout.txt");
  return r;
}

// What the loop prints for the queries: their one-shot answers one after the other, each
// followed by the loop's end line, timing figures masked.
std::string loop_answers(const std::string& dir, const std::vector<std::string>& queries) {
  std::string out;
  for (const std::string& q : queries)
    out += masked(run(dir, "trovik games.trovik '" + q + "'").out) + "end trovik\n";
  return out;
}

// The lines of a script that send each query on the database to the loop.
std::string trovik_lines(const std::vector<std::string>& queries) {
  // Each query sits between single quotes in an echo command, so it must contain neither a single
  // quote nor a backslash, which the echo of some shells rewrites.
  std::string lines;
  for (const std::string& q : queries)
    lines += "echo 'trovik games.trovik " + q + "'\n";
  return lines;
}

// Alpha plays in each game of both texts, and e4 opens one game in each. The "player" query
// therefore finds one game here and two in the next text, so an answer from the wrong database
// shows.
const std::string TwoPlayers =
    "[White \"Alpha\"]\n[Black \"Beta\"]\n\n1. e4 e5 2. Nf3 1-0\n";
const std::string ThreePlayers =
    "[White \"Gamma\"]\n[Black \"Alpha\"]\n\n1. d4 d5 0-1\n\n"
    "[White \"Alpha\"]\n[Black \"Delta\"]\n\n1. e4 c5 1/2-1/2\n";

TEST(DatabaseCommand, TheLoopReadsADatabaseMadeAgainBetweenQueries) {
  // Header conditions alone, a position, and the tags: each reads other parts of the
  // files, and all are answered from the new database after "make" has replaced it.
  const std::vector<std::string> queries = {R"({"player": "alpha"})",
                                            R"({"white-move": "e4", "stm": "white"})",
                                            R"({"pass": true, "headers": true})"};
  Scratch s;
  write_file(s.dir + "/games.pgn", ThreePlayers);
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const std::string after = loop_answers(s.dir, queries);
  write_file(s.dir + "/next.pgn", ThreePlayers);
  write_file(s.dir + "/games.pgn", TwoPlayers);
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const std::string before = loop_answers(s.dir, queries);
  ASSERT_NE(before, after);
  const Outcome r = session(s.dir, trovik_lines(queries) + trovik_lines(queries) +
                                       "answered one\ncp next.pgn games.pgn\n"
                                       "echo 'make games.pgn'\necho two\n" +
                                       trovik_lines(queries));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\nProcessing...done\n");  // make's progress
  const std::string out = masked(r.out);
  const std::size_t one = out.find("Unknown command: one\n"), two = out.find("Unknown command: two\n");
  ASSERT_NE(two, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, one), before + before);
  EXPECT_EQ(out.substr(two + 21), after + "Unknown command: end\n");
}

TEST(DatabaseCommand, TheLoopChecksAgainAnIndexChangedBetweenQueries) {
  const std::string headers = R"({"player": "alpha"})", position = R"({"white-move": "e4"})";
  Scratch s;
  write_file(s.dir + "/games.pgn", ThreePlayers);
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const std::string good = loop_answers(s.dir, {headers, position});
  const std::string goodHeaders = loop_answers(s.dir, {headers});
  // The index is damaged in place (same file, same size), then written back. Its time is
  // set apart: a rewrite within the clock tick of the last write would keep the time.
  const Outcome r = session(s.dir, "cp games.trovik.idx good.idx\n" +
                                       trovik_lines({headers, position}) + "answered one\n" +
                                       "printf x | dd of=games.trovik.idx bs=1 seek=100 "
                                       "conv=notrunc 2> /dev/null\ntouch -d @1 games.trovik.idx\n" +
                                       trovik_lines({headers, position}) + "answered two\n" +
                                       "cp good.idx games.trovik.idx\n" + trovik_lines({headers}));
  EXPECT_EQ(r.status, 0);
  const std::string damaged =
      "Warning: the index file games.trovik.idx is damaged; every game is replayed\n";
  EXPECT_EQ(r.err, damaged + "Invalid query: header conditions need the index file; run make again\n" +
                       damaged);
  const std::string out = masked(r.out);
  const std::size_t one = out.find("Unknown command: one\n"), two = out.find("Unknown command: two\n");
  ASSERT_NE(two, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, one), good);
  // The header query is refused (its end line alone); without the index the position
  // query replays every game: the same matches.
  EXPECT_EQ(moves_masked(out.substr(one + 21, two - one - 21)),
            "end trovik\n" + moves_masked(loop_answers(s.dir, {position})));
  EXPECT_EQ(out.substr(two + 21), goodHeaders + "Unknown command: end\n");
}

TEST(DatabaseCommand, FailedMakeLeavesNoTruncatedDatabase) {
  Scratch s;
  // A database that cannot be created (a directory stands in its place).
  mkdir((s.dir + "/games.trovik").c_str(), 0755);
  write_file(s.dir + "/games.trovik/keep", "x");
  const Outcome c = run(s.dir, "make games.pgn");
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("Could not create games.trovik\n"), std::string::npos) << c.err;
  EXPECT_EQ(read_file(s.dir + "/games.trovik/keep"), "x");
  EXPECT_FALSE(has_temporary(s.dir));
}

// Covers the four things that can have the index's name: an old file, a link, nothing (after the
// remove) and a directory. Only the directory keeps "make" from writing an index, and even then
// the command succeeds with a warning.
TEST(DatabaseCommand, MakeReplacesWhatStandsInTheIndexPlace) {
  Scratch s;
  const std::string golden = read_file(Data + "/games.trovik.idx");
  // An earlier file gives way, and so does a link (the file it names stays as it was).
  write_file(s.dir + "/games.trovik.idx", "old index");
  EXPECT_EQ(run(s.dir, "make games.pgn").status, 0);
  EXPECT_TRUE(read_file(s.dir + "/games.trovik.idx") == golden);
  write_file(s.dir + "/other.idx", "other");
  ASSERT_EQ(std::remove((s.dir + "/games.trovik.idx").c_str()), 0);
  // A relative target is looked up from the link's own directory, so the link leads to other.idx
  // beside it. If "make" wrote through the link, the text of that file would change.
  ASSERT_EQ(symlink("other.idx", (s.dir + "/games.trovik.idx").c_str()), 0);
  EXPECT_EQ(run(s.dir, "make games.pgn").status, 0);
  struct stat st;
  // lstat looks at the name itself. stat would follow a link that was still there and report a
  // regular file as well.
  ASSERT_EQ(lstat((s.dir + "/games.trovik.idx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(read_file(s.dir + "/games.trovik.idx") == golden);
  EXPECT_EQ(read_file(s.dir + "/other.idx"), "other");
  // A directory stays: the database is made, without an index.
  ASSERT_EQ(std::remove((s.dir + "/games.trovik.idx").c_str()), 0);
  mkdir((s.dir + "/games.trovik.idx").c_str(), 0755);
  write_file(s.dir + "/games.trovik.idx/keep", "x");
  const Outcome r = run(s.dir, "make games.pgn");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\nWarning: could not write games.trovik.idx; queries will scan every game\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(s.dir + "/games.trovik.idx/keep"), "x");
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
  const Outcome bad = run(s.dir, "make bad.pgn");  // its broken game is skipped
  EXPECT_EQ(bad.status, 0);
  EXPECT_NE(bad.err.find("\nSkipped game 541 (? - ?), line 3421, byte 66060: a move stands where a "
                         "move number was expected: \"Nf3 *\"\n"),
            std::string::npos)
      << bad.err;
  const std::string badDatabase = read_file(s.dir + "/bad.trovik");
  for (int threads : {1, 2, 3, 8, 15}) {
    const std::string set = "setoption name Threads value " + std::to_string(threads) + "\n";
    const Outcome r = run(s.dir, "", set + "make many.pgn\nquit\n");
    EXPECT_EQ(r.status, 0) << threads;
    EXPECT_EQ(masked(r.out), masked(all.out)) << threads;
    EXPECT_EQ(r.err, all.err) << threads;
    EXPECT_TRUE(read_file(s.dir + "/many.trovik") == database) << threads;
    const Outcome b = run(s.dir, "", set + "make bad.pgn\nquit\n");
    EXPECT_EQ(b.err, bad.err) << threads;
    EXPECT_EQ(masked(b.out), masked(bad.out)) << threads;
    EXPECT_TRUE(read_file(s.dir + "/bad.trovik") == badDatabase) << threads;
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
  EXPECT_EQ(masked(paged.out), "{\n    \"moves\": 0,\n    \"match count\": 2,\n    \"moves/second\": T,\n"
                               "    \"processing time (ms)\": T,\n    \"matches\":\n    [\n"
                               "        { \"ofs\": 983, \"ply\": [0] }, \n"
                               "        { \"ofs\": 1016, \"ply\": [0] }\n    ]\n}\n");
  const Outcome far = run(s.dir, "trovik games.trovik '{\"pass\": true, \"skip\": " + top + ", \"limit\": " + top + "}'");
  EXPECT_EQ(masked(far.out), "{\n    \"moves\": 0,\n    \"match count\": 0,\n    \"moves/second\": T,\n"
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
  EXPECT_EQ(deepLoop.out, "end trovik\nreadyok\n");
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
            "info string Warning: value false of \"pass\" ignored: \"pass\" always holds\n" + masked(plain.out) +
                "end trovik\n");
  EXPECT_EQ(loop.err, "");
}

TEST(DatabaseCommand, OneShotThreadsFollowTheEnvironment) {
  Scratch s;
  ASSERT_EQ(run(s.dir, "make games.pgn").status, 0);
  const std::string query = "trovik games.trovik '{\"stm\": \"black\"}'";
  // The reference answer is taken before the loop below sets the variable.
  const std::string answer = masked(run(s.dir, query).out);
  // The values take both ends of the range from 1 to 128, the nearest numbers outside it, a sign,
  // a word and an empty text, which counts as set but wrong. A wrong value brings a warning but no
  // failure.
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
    // The warning has to open the error text exactly when the value is wrong. Only its beginning
    // is compared, up to the thread count the program uses instead.
    EXPECT_EQ(r.err.rfind(warning, 0) == 0, !c.valid) << c.value << ": " << r.err;
    if (c.valid) {
      EXPECT_EQ(r.err, "") << c.value;
    }
  }
  // Later tests run in the same process, and their programs would inherit the variable.
  unsetenv("VELTRANE_THREADS");
}

// The database name is made from the input name, so the two can be the same file. "make" has to
// notice this before it writes and leave the input as it was.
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
    // The message names the output. "same.trovik" already ends in .trovik and stays as it is,
    // while "g" gets the ending added; name[1] is the terminating zero only for the one-letter
    // name, which selects the ending.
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
  // The file name has no dot but its directory has one. Cutting at the last dot of the whole path
  // would give dir.trovik, which the last check of this test rules out.
  write_file(s.dir + "/dir.v2/games", read_file(Data + "/games.pgn"));
  const Outcome r = run(s.dir, "make dir.v2/games");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"DB file\": \"dir.v2/games.trovik\""), std::string::npos) << r.out;
  EXPECT_TRUE(read_file(s.dir + "/dir.v2/games.trovik") == read_file(Data + "/games.trovik"));
  EXPECT_EQ(access((s.dir + "/dir.trovik").c_str(), F_OK), -1);
}

// A file name with spaces is one argument in one-shot mode and a quoted text in the loop;
// so is a name that opens with a double quote.
TEST(DatabaseCommand, FileNamesWithSpacesOrQuotes) {
  Scratch s;
  mkdir((s.dir + "/my games").c_str(), 0755);
  for (const std::string name : {"my games/a b.pgn", "\"q.pgn"})
    write_file(s.dir + "/" + name, read_file(Data + "/games.pgn"));
  const std::string golden = read_file(Data + "/games.trovik");
  const Outcome made = run(s.dir, "make 'my games/a b.pgn'");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("\"DB file\": \"my games/a b.trovik\""), std::string::npos) << made.out;
  EXPECT_TRUE(read_file(s.dir + "/my games/a b.trovik") == golden);
  const Outcome quoteMade = run(s.dir, "make '\"q.pgn'");
  EXPECT_EQ(quoteMade.status, 0) << quoteMade.err;
  EXPECT_TRUE(read_file(s.dir + "/\"q.trovik") == golden);
  const std::string query = R"({"pass": true, "limit": 1})";
  const Outcome oneShot = run(s.dir, "trovik 'my games/a b.trovik' '" + query + "'");
  EXPECT_EQ(oneShot.status, 0) << oneShot.err;
  EXPECT_NE(oneShot.out.find("{ \"ofs\": 0, \"ply\": [0] }"), std::string::npos) << oneShot.out;
  const Outcome loop = run(s.dir, "", "trovik \"my games/a b.trovik\" " + query +
                                          "\ntrovik \"\\\"q.trovik\" " + query + "\n");
  EXPECT_EQ(loop.err, "");
  EXPECT_EQ(masked(loop.out), masked(oneShot.out + "end trovik\n" + oneShot.out + "end trovik\n"));
  const Outcome games = run(s.dir, "games 'my games/a b.trovik' '" + query + "'");
  EXPECT_EQ(games.status, 0) << games.err;
  EXPECT_EQ(games.out.substr(0, 16), "[Event \"Opera\"]\n");
}

TEST(DatabaseCommand, MakeWarnsAboutWhatItDoesNotStore) {
  Scratch s;
  // Inputs from which nothing is stored: 5000 letters, 5000 zero bytes, moves directly below a FEN
  // tag, and a FEN tag of 300 characters, which has a warning of its own with the game's offset.
  // The texts are std::string, so the zero bytes keep their full length.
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
    // Storing nothing is no failure: the command ends with status 0, reports the size 0 and leaves
    // an empty database file.
    EXPECT_EQ(r.status, 0) << c.warning;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("done\nNo game stored\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"DB file size\": 0,"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(s.dir + "/nothing.trovik"), "");
  }
}

// Header conditions, decided by hand from the tags read at each game's offset.
struct HeaderCase {
  const char* query;      // the header keys, without braces
  // Decides the same condition from the PGN text alone, without the program or its index, so that
  // the two results check each other. The lambdas below capture nothing and therefore convert to
  // this plain function pointer.
  bool (*passes)(const std::vector<std::pair<std::string, std::string>>& tags);
};

// The first tag of that name counts. A missing tag gives a marker text instead of an empty one,
// because the two differ: the condition "event": "" accepts an empty Event tag but not a game
// without one.
std::string tag(const std::vector<std::pair<std::string, std::string>>& tags, const char* name) {
  for (const auto& t : tags)
    if (t.first == name)
      return t.second;
  return "\x01";  // no such tag
}

// Only the text is turned to lower case, so part has to be passed in lower case. An empty part is
// found in any tag that exists. The cast matters for bytes above 127, which tolower must not
// receive as negative numbers.
bool has(const std::string& text, const std::string& part) {
  std::string low = text;
  for (char& c : low)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return text != "\x01" && low.find(part) != std::string::npos;
}

// "2850" gives 2850; "-", an empty text and the marker for a missing tag give 0, meaning unknown.
// At most five digits are accepted, so stoi cannot overflow.
int elo(const std::string& text) {
  return !text.empty() && text.size() < 6 && text.find_first_not_of("0123456789") == std::string::npos
             ? std::stoi(text)
             : 0;
}

// The date's parts as numbers, 0 where unknown.
std::vector<int> date(const std::string& text) {
  std::vector<int> parts;
  for (std::size_t at : {0, 5, 8}) {
    const std::size_t width = at ? 2 : 4;
    const std::string p = text.size() >= at + width ? text.substr(at, width) : "";
    parts.push_back(!p.empty() && p.find_first_not_of("0123456789") == std::string::npos ? std::stoi(p) : 0);
  }
  // An unknown part makes the smaller ones unknown too: no day without a month, nothing without a
  // year. The month has to be settled first, since the day's test relies on it. A day is checked
  // only against 31, so 2011.02.30 keeps its 30.
  if (parts[1] > 12) parts[1] = parts[2] = 0;
  if (!parts[1] || parts[2] > 31) parts[2] = 0;
  if (!parts[0]) parts = {0, 0, 0};
  return parts;
}

// Within one key a list asks for any of its texts, while separate keys must all hold, and each
// function repeats its query in that sense. The capitals in "MORPHY" show that the letter case of
// the query does not matter.
const HeaderCase HeaderCases[] = {
    {R"("player": "fischer")", [](const auto& t) { return has(tag(t, "White"), "fischer") || has(tag(t, "Black"), "fischer"); }},
    {R"("white": ["MORPHY", "anderssen"])", [](const auto& t) { return has(tag(t, "White"), "morphy") || has(tag(t, "White"), "anderssen"); }},
    {R"("black": "spassky", "event": "")", [](const auto& t) { return has(tag(t, "Black"), "spassky") && tag(t, "Event") != "\x01"; }},
    {R"("event": "ol", "site": ["york", "havana"])", [](const auto& t) { return has(tag(t, "Event"), "ol") && (has(tag(t, "Site"), "york") || has(tag(t, "Site"), "havana")); }},
    {R"("date-from": "1960", "date-to": "1966.06")", [](const auto& t) {
       const std::vector<int> d = date(tag(t, "Date"));
       // The lower bound is a year alone, so any date in 1960 passes. The upper bound has a month:
       // 1965 passes with an unknown month, because the year decides, but 1966 passes only with a
       // known month up to June.
       return d[0] && (d[0] > 1960 || d[0] == 1960) && (d[0] < 1966 || (d[0] == 1966 && d[1] && d[1] <= 6)); }},
    {R"("date-from": "1858.06.15")", [](const auto& t) {
       const std::vector<int> d = date(tag(t, "Date"));
       // Unknown parts are 0 and so fail by themselves: 1858 without a month is not above 6, and
       // June 1858 without a day is not at least 15.
       return d[0] > 1858 || (d[0] == 1858 && d[1] > 6) || (d[0] == 1858 && d[1] == 6 && d[2] >= 15); }},
    {R"("elo-min": 2400)", [](const auto& t) { return elo(tag(t, "WhiteElo")) >= 2400 && elo(tag(t, "BlackElo")) >= 2400; }},
    {R"("elo-max": 2000)", [](const auto& t) { const int w = elo(tag(t, "WhiteElo")), b = elo(tag(t, "BlackElo")); return w && b && w <= 2000 && b <= 2000; }},
    {R"("eco": ["B9", "C"])", [](const auto& t) {
       const std::string e = tag(t, "ECO");
       // A code is a letter and exactly two digits, and something other than a digit may follow.
       // "B9" is too short and "B901" has a digit too many, so neither counts although both begin
       // with B9.
       return e.size() >= 3 && std::isdigit(static_cast<unsigned char>(e[1])) && std::isdigit(static_cast<unsigned char>(e[2])) &&
              (e.size() == 3 || !std::isdigit(static_cast<unsigned char>(e[3]))) && (e.compare(0, 2, "B9") == 0 || e[0] == 'C'); }},
};

// The offsets and plies of a document's matches, "ofs:ply,ply;".
std::string listed(const std::string& document) {
  // Turns a document into a short text that is easy to compare: matches at offsets 0 and 132, each
  // at ply 0, give "0:0,;132:0,;". The order of the matches is part of the text.
  std::string s;
  const nlohmann::json answer = nlohmann::json::parse(document);
  for (const auto& m : answer["matches"]) {
    s += std::to_string(m["ofs"].get<std::uint64_t>()) + ":";
    for (const auto& p : m["ply"])
      s += std::to_string(p.get<std::uint64_t>()) + ",";
    s += ";";
  }
  return s;
}

// Runs each header condition on real files and builds the expected list independently: the matches
// of the same query without the header keys, filtered by the tags read from the PGN.
TEST(HeaderConditions, RealFilesAgainstTheirTags) {
  const std::string dir = std::string(VELTRANE_SHARED) + "/pgn";
  const char* const Files[] = {"pgnmentor_Fischer.pgn", "chesslib_Morphy_UTF8.pgn",
                               "python-chess_immortal-games.pgn", "chesslib_cup.pgn"};
  SKIP_WITHOUT_SHARED(std::string("pgn/") + Files[0]);
  // Alone, beside a position condition, and beside a sequence.
  const char* const Positions[] = {"", R"("white-move": "e4", )",
                                   R"("sequence": [{"white-move": "e4"}, {"captured": "Q"}], )"};
  Scratch s;
  for (const char* file : Files) {
    const std::string pgn = read_file(dir + "/" + file);
    write_file(s.dir + "/g.pgn", pgn);
    ASSERT_EQ(run(s.dir, "make g.pgn").status, 0) << file;
    for (const char* position : Positions) {
      const std::string base = std::string("{") + (*position ? position : R"("pass": true, )") + "\"limit\": 0}";
      const Outcome all = run(s.dir, "trovik g.trovik '" + base + "'");
      ASSERT_EQ(all.status, 0) << all.err;
      for (const HeaderCase& c : HeaderCases) {
        std::string want;
        const nlohmann::json every = nlohmann::json::parse(all.out);
        // With no matches to filter, the expected list would be empty for each condition and the
        // comparison would show little.
        ASSERT_FALSE(every["matches"].empty()) << file << " " << base;
        for (const auto& m : every["matches"]) {
          // The offset is a byte position in the PGN file, so the text from there on begins with
          // this game's tags.
          const std::size_t ofs = m["ofs"].get<std::size_t>();
          if (c.passes(dbtest::tags_of(pgn.substr(ofs)))) {
            want += std::to_string(ofs) + ":";
            // The plies are copied from the base answer: a header condition may drop a match but
            // must not change where in the game it was found.
            for (const auto& p : m["ply"])
              want += std::to_string(p.get<std::uint64_t>()) + ",";
            want += ";";
          }
        }
        const std::string query = std::string("{") + position + c.query + "}";
        const Outcome r = run(s.dir, "trovik g.trovik '" + query + "'");
        ASSERT_EQ(r.status, 0) << query << r.err;
        EXPECT_EQ(r.err, "") << query;
        EXPECT_EQ(listed(r.out), want) << file << " " << query;
      }
    }
  }
}

// The command loop answers header conditions from the index it keeps from one query to the
// next exactly as one-shot commands do: on real games, on games told apart by the day of
// their date, and on a file of many games whose only passing games come last.
TEST(HeaderConditions, TheLoopAnswersAsOneShotCommands) {
  std::vector<std::string> queries;
  for (const HeaderCase& c : HeaderCases)
    queries.push_back(std::string("{") + c.query + "}");
  for (const char* q : {R"({"player": "a", "skip": 3, "limit": 4})",
                        R"({"event": "", "elo-min": 2000, "eco": "B", "headers": true})",
                        R"({"date-from": "2010.06.15"})", R"({"date-to": "2010.06.15", "eco": "B9"})",
                        R"({"site": "hav", "event": "olymp"})"})
    queries.push_back(q);
  const std::string dated =
      "[Event \"Olympiad\"]\n[Site \"Havana\"]\n[White \"Carlsen\"]\n[Black \"Anand\"]\n"
      "[Date \"2010.06.14\"]\n[WhiteElo \"2826\"]\n"
      "[BlackElo \"2800\"]\n[ECO \"B90\"]\n\n1. e4 c5 1-0\n\n"
      "[White \"Anand\"]\n[Black \"Carlsen\"]\n[Date \"2010.06.15\"]\n[WhiteElo \"2800\"]\n"
      "[BlackElo \"2826\"]\n[ECO \"C65\"]\n\n1. e4 e5 0-1\n\n"
      "[White \"Morphy\"]\n[Black \"Anderssen\"]\n[Date \"2010.06.16\"]\n[ECO \"B99\"]\n\n1. d4 1/2-1/2\n\n";
  std::string many;
  for (int i = 0; i < 17000; ++i)
    many += "[White \"X\"]\n[Black \"Y\"]\n[Event \"Z\"]\n[Date \"1999.??.??\"]\n\n1. c4 *\n\n";
  std::vector<std::string> files = {read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn"),
                                    dated, many + dated};
  const std::string fischer = std::string(VELTRANE_SHARED) + "/pgn/pgnmentor_Fischer.pgn";
  if (std::ifstream(fischer))
    files.push_back(read_file(fischer));
  for (std::size_t f = 0; f < files.size(); ++f) {
    Scratch s;
    write_file(s.dir + "/games.pgn", files[f]);
    ASSERT_EQ(run(s.dir, "make games.pgn").status, 0) << "file " << f;
    const std::string want = loop_answers(s.dir, queries);
    ASSERT_NE(want.find("\"ofs\""), std::string::npos) << "file " << f;  // some games pass
    const Outcome r = session(s.dir, trovik_lines(queries));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(masked(r.out), want + "Unknown command: end\n") << "file " << f;
  }
}

TEST(HeaderConditions, CraftedGamesAndRefusals) {
  Scratch s;
  write_file(s.dir + "/h.pgn",
             "[Event \"Open\"]\n[White \"Carlsen, Magnus\"]\n[Black \"X\"]\n[Date \"2010.??.??\"]\n"
             "[WhiteElo \"2850\"]\n[BlackElo \"-\"]\n[ECO \"B90\"]\n\n1. e4 c5 1-0\n\n"
             "[Event \"Open\"]\n[White \"\xC9lodie\"]\n[Black \"carlsen,m\"]\n[Date \"????.??.??\"]\n"
             "[WhiteElo \"2500\"]\n[BlackElo \"2600\"]\n[ECO \"B9\"]\n\n1. d4 d5 0-1\n\n"
             "[Event \"Club\"]\n[White \"Y\"]\n[Black \"Z\"]\n[Date \"2011.02.30\"]\n"
             "[WhiteElo \"2700\"]\n[BlackElo \"2650\"]\n[ECO \"E99\"]\n\n1. c4 1/2-1/2\n");
  ASSERT_EQ(run(s.dir, "make h.pgn").status, 0);
  const int first = 0, second = 132, third = 266;
  const struct {
    const char* query;
    std::vector<int> games;
  } cases[] = {
      {R"({"player": "CARLSEN"})", {first, second}},
      {R"({"white": "\u00e9lodie"})", {second}},  // the Latin-1 name, in the other letter case
      {R"({"white": "lodie"})", {second}},
      {R"({"date-from": "2010"})", {first, third}},
      {R"({"date-from": "2010.01"})", {third}},  // a month the comparison needs is unknown
      {R"({"date-to": "2011.02.28"})", {first}},  // the known year decides
      {R"({"date-to": "2011.02"})", {first, third}},
      {R"({"elo-min": 2500})", {second, third}},
      {R"({"elo-max": 2650})", {second}},
      {R"({"eco": "B9"})", {first}},             // "B9" is no ECO code
      {R"({"eco": ["E", "B90"], "event": "o"})", {first}},
      {R"({"player": "carlsen", "black-move": "d5"})", {second}},
      // A text that fails part way on falls back to the longest start of another.
      {R"({"white": ["carx", "arlsen, m"]})", {}},  // a name of more words: no part of one
      {R"({"white": ["carx", "arlsen"]})", {first}},
      {R"({"black": ["ccarl", "xx"], "white": ["y", "lodiex"]})", {}},
      {R"({"player": ["sen, m", "s"]})", {first, second}},
  };
  for (const auto& c : cases) {
    const Outcome r = run(s.dir, std::string("trovik h.trovik '") + c.query + "'");
    ASSERT_EQ(r.status, 0) << c.query << r.err;
    std::string want;
    for (int g : c.games)
      want += std::to_string(g) + (std::string(c.query).find("move") != std::string::npos ? ":1,;" : ":0,;");
    EXPECT_EQ(listed(r.out), want) << c.query;
  }
  // Many texts cost one pass over each name: twenty thousand that match nothing, and one.
  // The query is longer than one argument may be, so it goes through the command loop.
  std::string many = R"({"player": [)";
  for (int i = 0; i < 20000; ++i)
    many += "\"zq" + std::to_string(i) + "\", ";
  const Outcome manyTexts = run(s.dir, "", "trovik h.trovik " + many + "\"CARLSEN\"]}\n");
  EXPECT_EQ(manyTexts.status, 0) << manyTexts.err;
  const std::string endLine = "end trovik\n";
  ASSERT_GE(manyTexts.out.size(), endLine.size());
  EXPECT_EQ(manyTexts.out.substr(manyTexts.out.size() - endLine.size()), endLine);
  EXPECT_EQ(listed(manyTexts.out.substr(0, manyTexts.out.size() - endLine.size())), std::to_string(first) + ":0,;" + std::to_string(second) + ":0,;");
  // "games" lists the same games as "trovik".
  const Outcome games = run(s.dir, "games h.trovik '{\"player\": \"carlsen\", \"eco\": \"E\"}'");
  EXPECT_EQ(games.status, 0) << games.err;
  EXPECT_EQ(games.out, "");
  const Outcome one = run(s.dir, "games h.trovik '{\"white\": \"carlsen\"}'");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.substr(0, 15), "[Event \"Open\"]\n");
  EXPECT_EQ(one.out.find("Black \"carlsen,m\""), std::string::npos);
  EXPECT_NE(one.out.find("1. e4 c5 1-0"), std::string::npos);
  const struct {
    const char* query;
    const char* message;
  } refused[] = {
      {R"({"date-from": "1990.13"})", "Invalid query: \"date-from\" needs a date such as 1990, 1990.06 or 1990.06.15, not \"1990.13\"\n"},
      {R"({"date-to": "90"})", "Invalid query: \"date-to\" needs a date"},
      {R"({"date-to": 1990})", "Invalid query: \"date-to\" needs a text"},
      {R"({"elo-min": "2500"})", "Invalid query: \"elo-min\" needs a rating"},
      {R"({"elo-max": -5})", "Invalid query: \"elo-max\" needs a rating"},
      {R"({"elo-min": 2500.5})", "Invalid query: \"elo-min\" needs a rating"},
      {R"({"eco": "F00"})", "Invalid query: \"eco\" needs an ECO code"},
      {R"({"eco": ["B9", "B9x"]})", "Invalid query: \"eco\" needs an ECO code"},
      {R"({"white": 5})", "Invalid query: \"white\" needs a text"},
      {R"({"pass": true, "order": "elo"})",
       "Invalid query: \"order\" needs \"file\", \"date\", \"-date\", \"rating\" or \"-rating\", not \"elo\"\n"},
      {R"({"pass": true, "order": ["date"]})", "Invalid query: \"order\" needs \"file\""},
      {R"({"pass": true, "order": "Date"})", "Invalid query: \"order\" needs \"file\""},
      {R"({"pass": true, "count": "yes"})", "Invalid query: \"count\" needs true or false, not \"yes\"\n"},
      {R"({"pass": true, "count": 1})", "Invalid query: \"count\" needs true or false, not 1\n"},
      {R"({"pass": true, "sums": null})", "Invalid query: \"sums\" needs true or false, not null\n"},
      {R"({"fen": 5})", "Invalid query: \"fen\" needs a text, not 5\n"},
      {R"({"fen": "8/8/8/8/8/8/8/8 w - - 0 1"})",
       "Invalid query: \"fen\" is not a position the board can hold (white must have exactly one king): \"8/8/8/8/8/8/8/8 w - - 0 1\"\n"},
      {R"({"sequence": [{"fen": "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1"}]})",
       "Invalid query: \"fen\" is not a position the board can hold (the side not to move is in check): \"4k3/8/8/8/8/8/8/4R1K1 w - - 0 1\"\n"},
      {R"({"fen": "4k3/8/8/8/8/8/8/4K3"})", "Invalid query: \"fen\" needs 4 to 6 fields"},
      {R"({"fen": "4k3/8/8/8/8/8/8/4K3 x - - 0 1"})", "Invalid query: \"fen\" needs \"w\" or \"b\" for the side to move, not"},
      {R"({"fen": "4k3/8/8/8/8/8/8/4K3 w KK - 0 1"})", "Invalid query: \"fen\" needs \"-\" or some of the letters KQkq for castling, not"},
      {R"({"fen": "4k3/8/8/8/8/8/8/4K3 b - e6 0 1"})", "Invalid query: \"fen\" needs \"-\" or a square of the 3rd rank for en passant, not"},
      {R"({"fen": "4k3/8/8/8/8/8/8/4K3 w - - x 1"})", "Invalid query: \"fen\" needs whole numbers for the counters, not"},
      {R"({"fen": "4k3/8/8/8/8/8/8/4KX2 w - - 0 1"})", "Invalid query: \"fen\" needs piece letters, digits 1 to 8 and \"/\", not"},
      {R"({"line": "e2e4"})", "Invalid query: \"line\" needs a list of moves in UCI notation such as [\"e2e4\", \"c7c5\"], not \"e2e4\"\n"},
      {R"({"line": ["e2e4", 7]})", "Invalid query: \"line\" needs a list of moves in UCI notation such as [\"e2e4\", \"c7c5\"], not 7\n"},
      {R"({"line": ["e2e4", "e2e4"]})", "Invalid query: \"line\" has a move that is not legal in its position: \"e2e4\" (move 2 of the line)\n"},
      {R"({"line": ["e2e4", "e7e5", "e1g1"], "player": "x"})", "Invalid query: \"line\" has a move that is not legal in its position: \"e1g1\" (move 3 of the line)\n"},
      {R"({"fen": "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "line": ["e1c1"]})", "Invalid query: \"line\" has a move that is not legal in its position: \"e1c1\" (move 1 of the line)\n"},
      {R"({"pass": true, "distinct": false})", "Invalid query: \"distinct\" needs true (without it every game counts), not false\n"},
      {R"({"distinct": 1})", "Invalid query: \"distinct\" needs true (without it every game counts), not 1\n"},
      {R"({"distinct": "true"})", "Invalid query: \"distinct\" needs true (without it every game counts), not \"true\"\n"},
  };
  for (const auto& c : refused) {
    const Outcome r = run(s.dir, std::string("trovik h.trovik '") + c.query + "'");
    EXPECT_EQ(r.status, 1) << c.query;
    EXPECT_EQ(r.out, "") << c.query;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.query << ": " << r.err;
  }
  // Without the index a header condition cannot be decided.
  std::remove((s.dir + "/h.trovik.idx").c_str());
  const Outcome none = run(s.dir, "trovik h.trovik '{\"player\": \"carlsen\"}'");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Warning: there is no index file h.trovik.idx; every game is replayed\n"
                      "Invalid query: header conditions need the index file; run make again\n");
  // Nor an order; "file", the order without one, needs none.
  const Outcome unordered = run(s.dir, "trovik h.trovik '{\"pass\": true, \"order\": \"-date\"}'");
  EXPECT_EQ(unordered.status, 1);
  EXPECT_EQ(unordered.out, "");
  EXPECT_EQ(unordered.err, "Warning: there is no index file h.trovik.idx; every game is replayed\n"
                           "Invalid query: \"order\" needs the index file; run make again\n");
  const Outcome inFileOrder = run(s.dir, "trovik h.trovik '{\"pass\": true, \"order\": \"file\"}'");
  EXPECT_EQ(inFileOrder.status, 0) << inFileOrder.err;
  const std::string plain = run(s.dir, "trovik h.trovik '{\"pass\": true}'").out;
  EXPECT_EQ(inFileOrder.out.substr(inFileOrder.out.find("\"matches\"")), plain.substr(plain.find("\"matches\"")));
  // Nor can "distinct", which counts the copies the index knows once.
  const Outcome distinct = run(s.dir, "trovik h.trovik '{\"pass\": true, \"distinct\": true}'");
  EXPECT_EQ(distinct.status, 1);
  EXPECT_EQ(distinct.out, "");
  EXPECT_EQ(distinct.err, "Warning: there is no index file h.trovik.idx; every game is replayed\n"
                          "Invalid query: \"distinct\" needs the index file; run make again\n");
  const Outcome loop = run(s.dir, "", "trovik h.trovik {\"player\": \"carlsen\"}\nisready\nquit\n");
  EXPECT_EQ(loop.status, 0);
  EXPECT_EQ(loop.out, "end trovik\nreadyok\n");
}

// A loop query runs on beside the loop as a search does: "stop", "ponderhit" and "quit"
// do not cut it short, "isready" is answered at once, other commands wait for its answer,
// and the end of input lets it finish.
TEST(DatabaseCommand, ALoopQueryRunsToItsEndWhateverCommandsMeetIt) {
  Scratch s;
  ASSERT_EQ(make_many(s.dir), 0);
  const std::string query = "{\"sequence\": [{\"white-move\": \"e4\"}, {\"stm\": \"white\"}]}";
  const Outcome once = run(s.dir, "trovik many.trovik" + as_arguments(query));
  ASSERT_EQ(once.status, 0);
  const std::string answer = masked(once.out) + "end trovik\n";  // as the loop writes it
  ASSERT_NE(answer.find("\"match count\": 120,"), std::string::npos) << answer;
  const std::string start = "setoption name Threads value 4\ntrovik many.trovik " + query + "\n";
  const struct {
    const char* after;     // the lines after the query
    const char* readyok;   // "readyok\n" where "isready" is among them
    bool twice;            // a second query follows the first
  } cases[] = {
      {"", "", false},
      {"quit\n", "", false},
      {"stop\n", "", false},
      {"stop\nponderhit\nquit\n", "", false},
      {"isready\n", "readyok\n", false},
      {"isready\nstop\nquit\n", "readyok\n", false},
      {"stop\ntrovik many.trovik {\"sequence\": [{\"white-move\": \"e4\"}]}\n", "", true},
  };
  for (const auto& c : cases) {
    const Outcome r = run(s.dir, "", start + c.after);
    EXPECT_EQ(r.status, 0) << c.after;
    EXPECT_EQ(r.err, "") << c.after;
    std::string out = masked(r.out);
    // "isready" is answered before the query's answer, or after it when the scan was done
    // before the line was read.
    if (*c.readyok && out.rfind(c.readyok, 0) == 0)
      out = out.substr(std::string(c.readyok).size()) + c.readyok;
    if (c.twice) {
      ASSERT_EQ(out.rfind(answer, 0), 0u) << c.after << out;
      EXPECT_NE(out.find("\"matches\":", answer.size()), std::string::npos) << out;
    } else
      EXPECT_EQ(out, answer + c.readyok) << c.after;
  }
  // A search asked for during the query starts after its answer.
  const Outcome go = run(s.dir, "", start + "go depth 1\n");
  EXPECT_EQ(go.status, 0);
  const std::string out = masked(go.out);
  ASSERT_EQ(out.rfind(answer, 0), 0u) << out;
  EXPECT_NE(out.find("\nbestmove ", answer.size() - 1), std::string::npos) << out;
}

}  // namespace
