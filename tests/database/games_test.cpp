// "games": the PGN text of the listed matches, byte for byte as the PGN file holds each
// game, checked against an independent reading of real files; paging, the file's own
// line ends, the command loop, and the refusals when the index or the PGN file is
// missing or does not fit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pgn_reading.h"
#include "program.h"
#include "shared_data.h"

namespace {

using nlohmann::json;

// The games of `games` at the offsets of the matches (a match's offset may point at the
// white space before its game), each as the file holds it, joined as "games" joins them.
std::string expected_text(const std::string& text, const std::vector<pgntest::Game>& games,
                          const json& matches, const std::string& eol) {
  std::string out;
  std::size_t g = 0;
  for (const json& m : matches) {
    const std::size_t ofs = m["ofs"];
    while (g < games.size() && games[g].start < ofs) ++g;
    if (g == games.size()) return "(no game at " + std::to_string(ofs) + ")";
    out += (out.empty() ? "" : eol) + text.substr(games[g].start, games[g].end - games[g].start) + eol;
  }
  return out;
}

TEST(Games, WriteTheMatchedGamesAsTheFileHoldsThem) {
  for (const std::string& name : pgntest::checked_files()) {
    SKIP_WITHOUT_SHARED("pgn/" + name);
    const auto file = dbtest::made_file(name);
    ASSERT_EQ(file->made.status, 0) << name << file->made.err;
    const std::string& text = file->text;
    const std::vector<pgntest::Game>& games = file->games;
    const dbtest::Folder& f = file->folder;
    for (const std::string query :
         {R"({"pass": true})", R"({"sub-fen": "8/8/8/8/8/8/6B1/8", "skip": 3, "limit": 4})",
          R"({"material": "KRKR", "skip": 1})", R"({"white-move": "O-O-O", "limit": 1})",
          R"({"result-type": "mate"})", R"({"material": "KQQQKQQQ"})",
          R"({"player": "an", "sub-fen": "8/8/8/8/8/8/6B1/8", "limit": 5})"}) {
      const dbtest::Run r = dbtest::run_program(f, "games games.trovik " + dbtest::quoted(query));
      EXPECT_EQ(r.status, 0) << name << " " << query << r.err;
      EXPECT_EQ(r.err, "") << name << " " << query;
      const json answer = json::parse(dbtest::run_program(f, "trovik games.trovik " + dbtest::quoted(query)).out);
      const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
      EXPECT_EQ(r.out, expected_text(text, games, answer["matches"], eol)) << name << " " << query;
    }
    // The output is a PGN file that holds the same games.
    f.put("all.pgn", dbtest::run_program(f, "games games.trovik '{\"pass\": true}'").out);
    const dbtest::Run again = dbtest::run_program(f, "make all.pgn");
    EXPECT_EQ(json::parse(again.out)["Games"], games.size()) << name;
    EXPECT_EQ(dbtest::read_file(f.path + "/all.trovik").size(),
              dbtest::read_file(f.path + "/games.trovik").size()) << name;
  }
}

// The fixture with CRLF line ends, as many PGN files come.
std::string crlf_fixture() {
  std::string text;
  for (char c : dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn"))
    text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

TEST(Games, KeepTheFilesLineEndsAndRunInTheCommandLoop) {
  dbtest::Folder f;
  const std::string text = crlf_fixture();
  f.put("games.pgn", text);
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
  const std::string query = R"({"pass": true, "skip": 1, "limit": 2})";
  const json answer = json::parse(dbtest::run_program(f, "trovik games.trovik " + dbtest::quoted(query)).out);
  const std::string expected = expected_text(text, pgntest::read_games(text), answer["matches"], "\r\n");
  EXPECT_EQ(dbtest::run_program(f, "games games.trovik " + dbtest::quoted(query)).out, expected);
  // In the loop the games come, then the loop goes on.
  const dbtest::Run loop = dbtest::run_program(
      f, "", "setoption name Threads value 3\ngames games.trovik " + query + "\nisready\nquit\n");
  EXPECT_EQ(loop.out, expected + "end games\nreadyok\n");
  EXPECT_EQ(loop.status, 0);
}

TEST(Games, RefuseWhatCannotBeWritten) {
  struct Case {
    const char* what;
    const char* shell;  // run in the folder before "games"
    const char* args;
    const char* err;
    const char* out = "";  // where standard output goes; "" collects it
  };
  const Case cases[] = {
      {"no file name", "", "games", "Missing database file name...\n"},
      {"no query", "", "games games.trovik", "Invalid query: missing query\n"},
      {"a refused query", "", "games games.trovik '{\"limit\": -1}'",
       "Invalid query: \"limit\" needs a whole number >= 0, not -1\n"},
      {"no index", "rm games.trovik.idx", "games games.trovik '{\"pass\": true}'",
       "Cannot write games: there is no index file games.trovik.idx\n"},
      {"no PGN file", "mv games.pgn moved.pgn", "games games.trovik '{\"pass\": true}'",
       "Cannot write games: the PGN file games.pgn that make read is missing\n"},
      {"a PGN file that grew", "echo >> games.pgn", "games games.trovik '{\"pass\": true}'",
       "Cannot write games: the PGN file games.pgn has changed since make read it (1099 bytes "
       "then, 1100 now): run make again\n"},
      {"output that cannot be written", "", "games games.trovik '{\"pass\": true}'",
       "Cannot write games: the games could not be written\n", "/dev/full"},
  };
  for (const Case& c : cases) {
    dbtest::Folder f;
    f.put("games.pgn", dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn"));
    ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
    if (*c.shell) {
      ASSERT_EQ(std::system(("cd '" + f.path + "' && " + c.shell).c_str()), 0) << c.what;
    }
    const dbtest::Run r = dbtest::run_program(f, c.args, "", "", c.out);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

}  // namespace
