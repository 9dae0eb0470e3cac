// Named openings: the opening "make" finds for each game (the last named position of its
// first 40 moves, by position), shown beside a listed game's tags and asked for with the
// key "opening", checked against the tests' own reading of the moves and the opening
// tables (opening_oracle.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "database/format/index_format.h"
#include "index_seal.h"
#include "opening_oracle.h"
#include "pgn_reading.h"
#include "program.h"
#include "shared_data.h"

using Trovik::Format::IndexHeader;
using Trovik::Format::SECTION_OPENINGS;

namespace {

using nlohmann::json;
using dbtest::quoted;
using dbtest::run_program;

// Games as users meet them: one that reaches the Najdorf in another move order (its ECO
// tag says otherwise), one that leaves theory after two moves, one without moves (no
// named position), one that shuffles its knights for 40 moves and only then plays 41. e4,
// and one whose name is not ASCII.
std::string fixture_games() {
  std::string shuffle;
  for (int i = 0; i < 20; ++i)
    shuffle += std::to_string(2 * i + 1) + ". Nf3 Nf6 " + std::to_string(2 * i + 2) + ". Ng1 Ng8 ";
  return "[Event \"transposed\"]\n[ECO \"A04\"]\n[Result \"1-0\"]\n\n"
         "1. Nf3 Nf6 2. e4 d6 3. d4 c5 4. Nc3 cxd4 5. Nxd4 a6 1-0\n\n"
         "[Event \"early\"]\n[Result \"0-1\"]\n\n1. a3 h5 2. h4 a6 3. Nc3 Nc6 4. Nd5 Nd4 0-1\n\n"
         "[Event \"none\"]\n[Result \"*\"]\n\n*\n\n"
         "[Event \"late\"]\n[Result \"1/2-1/2\"]\n\n" + shuffle + "41. e4 e5 1/2-1/2\n\n"
         "[Event \"kadas\"]\n[Result \"*\"]\n\n1. h4 e5 2. d3 *\n";
}

// The opening object the answers write, from the oracle's opening (null: none).
json opening_json(const openingtest::Opening* o) {
  return o ? json({{"eco", o->eco}, {"name", o->name}}) : json();
}

// The listed matches of a query's answer, with its exit status checked.
json matches_of(const dbtest::Folder& f, const std::string& query) {
  const dbtest::Run r = run_program(f, "trovik games.trovik " + quoted(query));
  EXPECT_EQ(r.status, 0) << query << r.err;
  return json::parse(r.out)["matches"];
}

// Checks that each listed game carries the opening the oracle finds for it, or none.
void expect_classified(const json& matches, const std::vector<pgntest::Game>& games, const std::string& where) {
  ASSERT_EQ(matches.size(), games.size()) << where;
  for (std::size_t i = 0; i < games.size(); ++i) {
    const json expected = opening_json(openingtest::names().last_along(games[i].moves, 80));
    EXPECT_EQ(matches[i].contains("opening") ? matches[i]["opening"] : json(), expected)
        << where << " game " << i + 1;
    EXPECT_FALSE(matches[i]["headers"].contains("opening")) << where;  // beside the tags
  }
}

TEST(Openings, MakeNamesEachGameByTheLastNamedPositionOfItsFirst40Moves) {
  dbtest::Folder f;
  const std::string text = fixture_games();
  f.put("games.pgn", text);
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  const json matches = matches_of(f, R"({"pass": true, "headers": ["Event"]})");
  expect_classified(matches, pgntest::read_games(text), "fixture");
  // The names themselves, so that the oracle is checked too.
  ASSERT_EQ(matches.size(), 5u);
  EXPECT_EQ(matches[0]["opening"], json({{"eco", "B90"}, {"name", "Sicilian Defense: Najdorf Variation"}}));
  EXPECT_EQ(matches[1]["opening"], json({{"eco", "A00"}, {"name", "Anderssen's Opening"}}));
  EXPECT_FALSE(matches[2].contains("opening"));
  EXPECT_NE(matches[3].value("opening", json()).value("name", ""), "King's Pawn Game");
  EXPECT_EQ(matches[4]["opening"], json({{"eco", "A00"}, {"name", "K\xC3\xA1""das Opening"}}));
  // Without "headers" the matches carry no opening either.
  EXPECT_FALSE(matches_of(f, R"({"pass": true})")[0].contains("opening"));
}

TEST(Openings, MakeNamesTheGamesOfRealFilesAsTheOracleDoes) {
  for (const std::string& name : pgntest::checked_files()) {
    SKIP_WITHOUT_SHARED("pgn/" + name);
    const auto file = dbtest::made_file(name);
    ASSERT_EQ(file->made.status, 0) << name << file->made.err;
    expect_classified(matches_of(file->folder, R"({"pass": true, "headers": ["Result"]})"), file->games, name);
  }
}

// The games whose opening (as the oracle names it) begins with one of the texts,
// ASCII letter case aside: their places in the file.
std::vector<std::size_t> named_like(const std::vector<pgntest::Game>& games, const std::vector<std::string>& texts) {
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < games.size(); ++i) {
    const openingtest::Opening* o = openingtest::names().last_along(games[i].moves, 80);
    if (o && std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
          return lower(o->name).rfind(lower(t), 0) == 0;
        }))
      found.push_back(i);
  }
  return found;
}

TEST(Openings, TheOpeningKeyFindsGamesByTheStartOfTheirName) {
  const std::string name = pgntest::checked_files()[0];
  SKIP_WITHOUT_SHARED("pgn/" + name);
  const auto file = dbtest::made_file(name);
  ASSERT_EQ(file->made.status, 0) << file->made.err;
  const json all = matches_of(file->folder, R"({"pass": true})");
  ASSERT_EQ(all.size(), file->games.size());
  const std::vector<std::vector<std::string>> cases = {
      {"sicilian defense: najdorf"}, {"French Defense", "CARO-KANN"}, {"KING'S GAMBIT", "italian game"},
      {"Sicilian Defense: Najdorf Variation, X"}};
  std::size_t found = 0;
  for (const std::vector<std::string>& texts : cases) {
    const json value = texts.size() == 1 ? json(texts[0]) : json(texts);
    json expected = json::array();
    for (std::size_t i : named_like(file->games, texts)) expected.push_back(all[i]["ofs"]);
    found += expected.size();
    for (const char* more : {"", R"(, "next-moves": true)", R"(, "headers": ["White"])"}) {
      const std::string query = R"({"opening": )" + value.dump() + more + "}";
      json got = json::array();
      for (const json& m : matches_of(file->folder, query)) got.push_back(m["ofs"]);
      EXPECT_EQ(got, expected) << query;
    }
  }
  EXPECT_GT(found, 0u);
  // Letter case is ignored for the name's accented letters too.
  dbtest::Folder f;
  f.put("games.pgn", fixture_games());
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  const json kadas = matches_of(f, "{\"opening\": \"K\xC3\x81""DAS\", \"headers\": [\"Event\"]}");
  ASSERT_EQ(kadas.size(), 1u);
  EXPECT_EQ(kadas[0]["headers"]["Event"], "kadas");
}

TEST(Openings, AnOpeningThatIsNotTextsOrWithoutTheIndexIsRefused) {
  dbtest::Folder f;
  f.put("games.pgn", fixture_games());
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  struct Case {
    const char* query;
    const char* error;
  } cases[] = {
      {R"({"opening": 5})", "Invalid query: \"opening\" needs a text or a list of texts, not 5\n"},
      {R"({"opening": ["Sicilian", 3]})", "Invalid query: \"opening\" needs a text or a list of texts, not 3\n"},
      {R"({"opening": {"name": "x"}, "pass": true})", "Invalid query: \"opening\" needs a text or a list of texts, not {\"name\":\"x\"}\n"},
      {R"({"opening": true, "next-moves": true})", "Invalid query: \"opening\" needs a text or a list of texts, not true\n"},
      {R"({"opening": null})", "Invalid query: \"opening\" needs a text or a list of texts, not null\n"},
      {R"({"opening": [["French"]]})", "Invalid query: \"opening\" needs a text or a list of texts, not [\"French\"]\n"},
  };
  for (const Case& c : cases) {
    const dbtest::Run r = run_program(f, "trovik games.trovik " + quoted(c.query));
    EXPECT_EQ(r.status, 1) << c.query;
    EXPECT_EQ(r.out, "") << c.query;
    EXPECT_EQ(r.err, c.error) << c.query;
  }
  // Decided from the index, like the header keys.
  std::remove((f.path + "/games.trovik.idx").c_str());
  const dbtest::Run r = run_program(f, "trovik games.trovik " + quoted(R"({"opening": "Sicilian"})"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Warning: there is no index file games.trovik.idx; every game is replayed\n"
                   "Invalid query: header conditions need the index file; run make again\n");
}

// The index keeps each game's opening as a number of the names the program was built with,
// behind their stamp: an index of other names is refused (its numbers would name other
// openings), and a number past the names names nothing.
TEST(Openings, AnIndexOfOtherNamesIsRefusedAndAStrayNumberNamesNothing) {
  dbtest::Folder f;
  f.put("games.pgn", fixture_games());
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  const std::string made = dbtest::read_file(f.path + "/games.trovik.idx");
  IndexHeader h;
  std::memcpy(&h, made.data(), sizeof(h));
  const std::size_t openings = std::size_t(h.sections[SECTION_OPENINGS].offset);
  ASSERT_EQ(h.sections[SECTION_OPENINGS].size, 8 + 2 * h.games);
  auto rewritten = [&](std::size_t at, std::uint16_t value) {
    std::string bytes = made;
    std::memcpy(&bytes[at], &value, sizeof(value));
    seal_index(reinterpret_cast<std::uint8_t*>(&bytes[0]), bytes.size());
    f.put("games.trovik.idx", bytes);
  };
  rewritten(openings, std::uint16_t(made[openings] + 1));  // another stamp
  const dbtest::Run named = run_program(f, "trovik games.trovik " + quoted(R"({"opening": "Sicilian"})"));
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err,
            "Warning: the index file games.trovik.idx was made with other opening names (run make again); "
            "every game is replayed\nInvalid query: header conditions need the index file; run make again\n");
  // A query that needs no tags is answered by replaying the games.
  const dbtest::Run plain = run_program(f, "trovik games.trovik " + quoted(R"({"pass": true, "limit": 1})"));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(json::parse(plain.out)["match count"], 1);
  // The first game's number past the names: listed without an opening, the others as made.
  rewritten(openings + 8, 65535);
  const json matches = matches_of(f, R"({"pass": true, "headers": ["Event"]})");
  ASSERT_EQ(matches.size(), 5u);
  EXPECT_FALSE(matches[0].contains("opening"));
  EXPECT_EQ(matches[1]["opening"]["name"], "Anderssen's Opening");
  EXPECT_EQ(matches_of(f, R"({"opening": "Sicilian"})").size(), 0u);
}

}  // namespace

// The position is named by the first match in file order, whatever order lists the games:
// here the first game (unrated) names it, not the highest rated one the list shows first.
TEST(Openings, ThePositionIsNamedByItsFirstGameInFileOrderWhateverTheListsOrder) {
  dbtest::Folder f;
  f.put("games.pgn",
        "[Event \"a\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. Nf3 g6 2. d4 Bg7 1-0\n\n"
        "[Event \"b\"]\n[White \"C\"]\n[Black \"D\"]\n[WhiteElo \"2700\"]\n[BlackElo \"2700\"]\n"
        "[Result \"0-1\"]\n\n1. d4 e6 2. Nf3 c5 0-1\n");
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  const json named = {{"eco", "A04"}, {"name", "Zukertort Opening: Kingside Fianchetto"}};
  for (const char* order : {"file", "-rating", "rating", "-date"}) {
    const std::string query = std::string("{\"sub-fen\": \"8/8/8/8/3P4/5N2/8/8\", \"next-moves\": true, "
                                          "\"limit\": 1, \"order\": \"") + order + "\"}";
    const dbtest::Run r = run_program(f, "trovik games.trovik " + quoted(query));
    ASSERT_EQ(r.status, 0) << query << r.err;
    EXPECT_EQ(json::parse(r.out)["opening"], named) << order;
  }
}
