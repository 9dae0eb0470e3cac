// "headers": the tags of each listed game from the index, as valid JSON whatever bytes the
// PGN file holds, checked against an independent reading of real files; the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "database/common/json_text.h"
#include "pgn_reading.h"
#include "program.h"
#include "shared_data.h"

namespace {

using nlohmann::json;

// Bytes that are not well-formed UTF-8 are read one at a time as Latin-1, so each becomes a
// character of its own: C0 80 gives U+00C0 and U+0080, written as C3 80 C2 80.
TEST(JsonText, KeepsUtf8ReadsOtherBytesAsLatin1AndEscapes) {
  // The NUL is appended as a string of its own, after a literal whose length of 9 is given.
  const std::pair<std::string, std::string> cases[] = {
      {"Carlsen, Magnus", R"("Carlsen, Magnus")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {std::string("a\tb\nc\rd\x01\x1f", 9) + std::string(1, '\0'), R"("a\tb\nc\rd\u0001\u001f\u0000")"},
      {"G\xC3\xB6rgy \xE2\x82\xAC \xF0\x9F\x98\x80", "\"G\xC3\xB6rgy \xE2\x82\xAC \xF0\x9F\x98\x80\""},  // UTF-8 kept
      {"M\xFCller", "\"M\xC3\xBCller\""},                                  // Latin-1 u-umlaut
      {"\xC0\x80", "\"\xC3\x80\xC2\x80\""},                                // overlong: two bytes
      {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},                    // a surrogate half
      {"x\xE2\x82", "\"x\xC3\xA2\xC2\x82\""},                              // cut short at the end
      {"\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\""},        // beyond U+10FFFF
  };
  for (const auto& [bytes, expected] : cases) {
    std::string out;
    Trovik::append_json_string(out, bytes);
    EXPECT_EQ(out, expected) << bytes;
    // The parser throws on ill-formed UTF-8 and on raw control characters, so this holds the
    // output to JSON's rules apart from the expected text.
    EXPECT_NO_THROW(json::parse(out)) << bytes;
  }
}

// The independent reading's tags of the game at a match's offset.
json tags_at(const std::vector<pgntest::Game>& games, std::size_t ofs) {
  // A match's offset can lie before the game's first tag, so the first start at or after it is
  // taken; this needs the games in file order. In the test of every byte below, the second game
  // has offset 123 while its first tag begins at 124.
  for (const pgntest::Game& g : games)
    if (g.start >= ofs) return json(g.tags);
  // An offset past the last start gives JSON null, which equals no object of tags.
  return nullptr;
}

TEST(ListedHeaders, AreTheTagsOfEachListedGame) {
  for (const std::string& name : pgntest::checked_files()) {
    SKIP_WITHOUT_SHARED("pgn/" + name);
    const auto file = dbtest::made_file(name);
    ASSERT_EQ(file->made.status, 0) << name << file->made.err;
    const std::vector<pgntest::Game>& games = file->games;
    const dbtest::Folder& f = file->folder;
    // The second query drops two matches and stops after nine, so the tags must follow each
    // match's own offset and not its place in the list.
    for (const std::string query : {R"({"pass": true, "headers": true})",
                                    R"({"sub-fen": "8/8/8/8/2P5/8/8/8", "skip": 2, "limit": 9, "headers": true})"}) {
      const dbtest::Run r = dbtest::run_program(f, "trovik games.trovik " + dbtest::quoted(query));
      ASSERT_EQ(r.status, 0) << name << " " << query << r.err;
      const json answer = json::parse(r.out);
      // With no matches the loop below would compare nothing and the test would pass.
      ASSERT_FALSE(answer["matches"].empty()) << name << " " << query;
      // Parsed objects compare equal whatever the order of their keys; the next test checks the
      // order on the raw text.
      for (const json& m : answer["matches"])
        EXPECT_EQ(m["headers"], tags_at(games, m["ofs"])) << name << " " << query << " " << m["ofs"];
    }
  }
}

TEST(ListedHeaders, ShowEveryByteAsValidJsonAndListChosenTags) {
  dbtest::Folder f;
  // The first game mixes a Latin-1 byte in two tags with UTF-8 in a third, escapes quotes inside a
  // value and gives Annotator twice.
  f.put("games.pgn",
        "[Event \"Caf\xE9 \\\"Open\\\"\"]\n[White \"M\xFCller\"]\n[Black \"G\xC3\xB6rgy\"]\n"
        "[Annotator \"one\"]\n[Annotator \"two\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n"
        "[Event \"Second\"]\n[Result \"*\"]\n\n1. d4 *\n");
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
  const dbtest::Run all = dbtest::run_program(f, R"(trovik games.trovik '{"pass": true, "headers": true}')");
  // Raw literals hold no escapes, so the UTF-8 bytes stand in ordinary literals between them. E9
  // becomes C3 A9, FC becomes C3 BC, and C3 B6 stays as it is. Of the two Annotator tags the first
  // is shown.
  EXPECT_NE(all.out.find(R"({ "ofs": 0, "ply": [0], "headers": {"Event": "Caf)"
                         "\xC3\xA9"
                         R"( \"Open\"", "White": "M)"
                         "\xC3\xBC"
                         R"(ller", "Black": "G)"
                         "\xC3\xB6"
                         R"(rgy", "Annotator": "one", "Result": "1-0"}, )"
                         R"("opening": {"eco": "C20", "name": "King's Pawn Game"} }, )"),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find(R"({ "ofs": 123, "ply": [0], "headers": {"Event": "Second", "Result": "*"}, )"
                         R"("opening": {"eco": "A40", "name": "Queen's Pawn Game"} })"),
            std::string::npos)
      << all.out;
  // A list names the tags to show, in its order; a game without one leaves it out.
  const dbtest::Run some =
      dbtest::run_program(f, R"(trovik games.trovik '{"pass": true, "headers": ["Result", "White"]}')");
  // Result comes first here although the file has White before it.
  EXPECT_NE(some.out.find(R"("headers": {"Result": "1-0", "White": "M)"), std::string::npos) << some.out;
  EXPECT_NE(some.out.find(R"("headers": {"Result": "*"}, "opening": {"eco": "A40", )"), std::string::npos)
      << some.out;
  // false or an empty list, like no key, add nothing.
  EXPECT_EQ(dbtest::run_program(f, R"(trovik games.trovik '{"pass": true, "headers": false}')").out.find("headers"),
            std::string::npos);
  // Looking for the bare word also rules out an empty "headers" object.
  EXPECT_EQ(dbtest::run_program(f, R"(trovik games.trovik '{"pass": true, "headers": []}')").out.find("headers"),
            std::string::npos);
}

TEST(ListedHeaders, RefuseBadNamesAndAMissingIndex) {
  struct Case {
    // JSON text of the value, pasted into the query as it stands.
    const char* headers;
    // Command run in the folder between make and the query; empty for none.
    const char* shell;
    const char* err;
  };
  // "Bad name" is refused for its form, while "Whte" is well formed and is refused because no game
  // has such a tag.
  const Case cases[] = {
      {"\"all\"", "", "Invalid query: \"headers\" needs true, false or a list of tag names, not \"all\"\n"},
      {"[\"White\", 3]", "", "Invalid query: \"headers\" needs true, false or a list of tag names, not 3\n"},
      {"[\"Bad name\"]", "",
       "Invalid query: \"headers\" needs true, false or a list of tag names, not \"Bad name\"\n"},
      {"[\"White\", \"Whte\"]", "",
       "Invalid query: \"headers\" names a tag that no game of the database has: \"Whte\"\n"},
      {"true", "rm games.trovik.idx",
       "Warning: there is no index file games.trovik.idx; every game is replayed\n"
       "Invalid query: \"headers\" needs the index file; run make again\n"},
  };
  // Each case builds its own database, since the last one deletes the index.
  for (const Case& c : cases) {
    dbtest::Folder f;
    f.put("games.pgn", dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn"));
    ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
    if (*c.shell) {
      ASSERT_EQ(std::system(("cd '" + f.path + "' && " + c.shell).c_str()), 0) << c.headers;
    }
    const dbtest::Run r = dbtest::run_program(
        f, "trovik games.trovik " + dbtest::quoted(std::string(R"({"pass": true, "headers": )") + c.headers + "}"));
    EXPECT_EQ(r.status, 1) << c.headers;
    EXPECT_EQ(r.out, "") << c.headers;
    // The whole error text is compared, so the warning about the index must come before the
    // refusal and nothing may follow.
    EXPECT_EQ(r.err, c.err) << c.headers;
  }
}

}  // namespace
