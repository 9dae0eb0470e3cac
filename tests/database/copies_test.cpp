// Copies of a game as "make" finds them and "distinct" counts them: make's count, and each
// game once, as its first copy, in the matches, the explorer, header-only answers and
// "games" (one-shot and in the loop), checked on a crafted file and against an
// independent reading of real files with copies of their games added.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "pgn_reading.h"
#include "program.h"
#include "shared_data.h"

namespace {

using nlohmann::json;

const std::string Fixture = std::string(VELTRANE_TEST_DATA) + "/database/copies.pgn";

// A name as copies compare it, read on its own: letters in small case, without white
// space and without the first comma.
std::string plain_name(std::string name) {
  const std::size_t comma = name.find(',');
  if (comma != std::string::npos) name.erase(comma, 1);
  std::string out;
  for (char c : name)
    if (c != ' ' && c != '\t') out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A game's result as its text ends: the termination marker, or none.
std::string result_word(const std::string& text, const pgntest::Game& g) {
  const std::size_t from = text.find_last_of(" \t\r\n}", g.end - 1) + 1;
  const std::string word = text.substr(from, g.end - from);
  return word == "1-0" || word == "0-1" || word == "1/2-1/2" ? word : "*";
}

// The games of the reading that copy no earlier game, by their start.
std::vector<std::size_t> originals(const std::string& text, const std::vector<pgntest::Game>& games) {
  using Key = std::tuple<std::vector<std::string>, std::string, std::string, std::string>;
  std::map<Key, std::size_t> seen;
  std::vector<std::size_t> out;
  for (const pgntest::Game& g : games) {
    auto tag = [&](const char* name) { return g.tags.count(name) ? g.tags.at(name) : ""; };
    const Key key{g.moves, result_word(text, g), plain_name(tag("White")), plain_name(tag("Black"))};
    if (seen.emplace(key, g.start).second) out.push_back(g.start);
  }
  return out;
}

// The starts of the games the matches list (a match's offset may point at the white
// space before its game).
std::vector<std::size_t> listed(const std::vector<pgntest::Game>& games, const json& answer) {
  std::vector<std::size_t> out;
  for (const json& m : answer["matches"]) {
    std::size_t g = 0;
    while (g < games.size() && games[g].start < m["ofs"].get<std::size_t>()) ++g;
    out.push_back(g < games.size() ? games[g].start : std::size_t(-1));
  }
  return out;
}

// Real games made into copies and near copies: each game of the text again, the i-th
// one changed by turns (a copy as it is, its names respelled, a comment added, another
// result, its last move left out, White and Black swapped).
std::string with_copies(const std::string& text, const std::vector<pgntest::Game>& games) {
  std::string out = text + "\n\n";
  for (std::size_t i = 0; i < games.size(); ++i) {
    const pgntest::Game& g = games[i];
    std::string game = text.substr(g.start, g.end - g.start);
    const std::size_t resultAt = game.find_last_of(" \t\r\n}") + 1;
    auto tag_value = [&](const std::string& name, std::size_t& at, std::size_t& size) {
      at = game.find("[" + name + " \"");
      if (at == std::string::npos) return false;
      at += name.size() + 3;
      size = game.find('"', at) - at;
      return true;
    };
    std::size_t at, size;
    switch (i % 6) {
      case 1:  // the names in capitals, a blank after the comma or the comma taken away
        for (const char* name : {"White", "Black"})
          if (tag_value(name, at, size)) {
            std::string v = game.substr(at, size);
            for (char& c : v) c = char(std::toupper(static_cast<unsigned char>(c)));
            const std::size_t comma = v.find(',');
            if (comma != std::string::npos) v.replace(comma, 1, i % 12 == 1 ? ", " : " ");
            game.replace(at, size, v);
          }
        break;
      case 2:
        game.insert(resultAt, "{a comment} ");
        break;
      case 3:
        game.replace(resultAt, std::string::npos, game.compare(resultAt, 3, "1-0") == 0 ? "0-1" : "1-0");
        break;
      case 4:  // with the move number before it, if one stands there
        if (!g.moves.empty()) {
          std::size_t last = game.rfind(g.moves.back(), resultAt);
          if (last == std::string::npos) break;
          game.erase(last, resultAt - last);
          const std::size_t word = game.find_last_of(" \t\r\n", last - 1) + 1;
          if (word < last && std::isdigit(static_cast<unsigned char>(game[word])) &&
              game.find_first_not_of("0123456789.", word) >= last - 1)
            game.erase(word, last - word);
        }
        break;
      case 5:
        if (tag_value("White", at, size)) {
          std::size_t bAt, bSize;
          if (tag_value("Black", bAt, bSize) && bAt > at) {
            const std::string w = game.substr(at, size), b = game.substr(bAt, bSize);
            game.replace(bAt, bSize, w);
            game.replace(at, size, b);
          }
        }
        break;
      default:
        break;
    }
    out += game + "\n\n";
  }
  return out;
}

TEST(Copies, AsAnIndependentReadingOfRealFilesFindsThem) {
  std::vector<std::string> files = {Fixture};  // and the shared files that are there
  for (const std::string& name : pgntest::checked_files())
    if (SharedData::missing("pgn/" + name).empty())
      files.push_back(SharedData::path("pgn/" + name));
  for (const std::string& name : files) {
    const std::string plain = dbtest::read_file(name);
    const std::string text = with_copies(plain, pgntest::read_games(plain));
    const std::vector<pgntest::Game> games = pgntest::read_games(text);
    const std::vector<std::size_t> firsts = originals(text, games);
    dbtest::Folder f;
    f.put("games.pgn", text);
    for (const char* threads : {"1", "4"}) {
      const dbtest::Run made = dbtest::run_program(f, "make games.pgn", "", std::string("VELTRANE_THREADS=") + threads);
      ASSERT_EQ(made.status, 0) << name << made.err;
      const json stats = json::parse(made.out);
      ASSERT_EQ(stats["Games"], games.size()) << name;
      ASSERT_EQ(stats["Skipped games"], 0) << name << made.err;
      EXPECT_EQ(stats["Duplicates"], games.size() - firsts.size()) << name << " " << threads;
      const dbtest::Run all = dbtest::run_program(f, "trovik games.trovik '{\"pass\": true, \"distinct\": true}'");
      ASSERT_EQ(all.status, 0) << name << all.err;
      EXPECT_EQ(listed(games, json::parse(all.out)), firsts) << name << " " << threads;
    }
  }
}

// The first letter of the Event of each listed match.
std::string events(const json& answer) {
  std::string out;
  for (const json& m : answer["matches"]) out += m["headers"]["Event"].get<std::string>().substr(0, 1);
  return out;
}

struct Made {
  dbtest::Folder folder;
  std::string text;
  std::vector<pgntest::Game> games;
  dbtest::Run made;
};

std::unique_ptr<Made> made_fixture() {
  auto m = std::make_unique<Made>();
  m->text = dbtest::read_file(Fixture);
  m->games = pgntest::read_games(m->text);
  m->folder.put("games.pgn", m->text);
  m->made = dbtest::run_program(m->folder, "make games.pgn");
  return m;
}

json answer_of(const dbtest::Folder& f, const std::string& query) {
  const dbtest::Run r = dbtest::run_program(f, "trovik games.trovik " + dbtest::quoted(query));
  EXPECT_EQ(r.status, 0) << query << r.err;
  EXPECT_EQ(r.err, "") << query;
  return r.status == 0 ? json::parse(r.out) : json();
}

// a, b and c are one game under three spellings of the names; d has another result, e
// one move different, f the colours the other way round, g another White; h, i and j are
// three copies of one game.
TEST(Copies, CountOnceAsTheFirstCopyInEveryAnswer) {
  const auto m = made_fixture();
  ASSERT_EQ(m->made.status, 0) << m->made.err;
  EXPECT_EQ(json::parse(m->made.out)["Duplicates"], 4);
  const dbtest::Folder& f = m->folder;
  const struct {
    const char* query;  // with "headers": ["Event"] added
    const char* all;    // the games listed without "distinct"
    const char* once;   // and with it
  } cases[] = {
      {R"({"pass": true)", "abcdefghij", "adefgh"},
      {R"({"pass": true, "skip": 1, "limit": 3)", "bcd", "def"},
      {R"({"white-move": "Bb5")", "abcdfg", "adfg"},
      {R"({"player": "carlsen")", "abcdefg", "adefg"},  // header conditions alone
      {R"({"black": "karpov", "limit": 2)", "hi", "h"},
      {R"({"sub-fen": "8/8/8/8/2PP4/8/8/8", "skip": 1)", "ij", ""},
  };
  for (const auto& c : cases) {
    const std::string query = std::string(c.query) + R"(, "headers": ["Event"])";
    EXPECT_EQ(events(answer_of(f, query + "}")), c.all) << c.query;
    EXPECT_EQ(events(answer_of(f, query + R"(, "distinct": true})")), c.once) << c.query;
  }
  // The explorer counts each game once too.
  const json all = answer_of(f, R"({"pass": true, "next-moves": true})");
  EXPECT_EQ(all["next moves"], json::parse(R"([
      {"move": "e4", "games": 7, "white wins": 6, "draws": 1, "black wins": 0, "opening": {"eco": "B00", "name": "King's Pawn Game"}},
      {"move": "d4", "games": 3, "white wins": 0, "draws": 3, "black wins": 0,
       "opening": {"eco": "A40", "name": "Queen's Pawn Game"}}])"));
  const json once = answer_of(f, R"({"pass": true, "next-moves": true, "distinct": true})");
  EXPECT_EQ(once["next moves"], json::parse(R"([
      {"move": "e4", "games": 5, "white wins": 4, "draws": 1, "black wins": 0, "opening": {"eco": "B00", "name": "King's Pawn Game"}},
      {"move": "d4", "games": 1, "white wins": 0, "draws": 1, "black wins": 0,
       "opening": {"eco": "A40", "name": "Queen's Pawn Game"}}])"));
  // "games" writes the first copies only, one-shot and in the command loop.
  std::string expected;
  for (const pgntest::Game& g : m->games)
    if (g.tags.at("Event")[0] == 'g' || g.tags.at("Event")[0] == 'h')
      expected += (expected.empty() ? "" : "\n") + m->text.substr(g.start, g.end - g.start) + "\n";
  const std::string query = R"({"sub-fen": "8/8/8/8/8/5N2/8/8", "distinct": true})";
  const std::string query2 = R"({"white-move": ["Bb5", "c4"], "distinct": true, "skip": 3, "limit": 2})";
  EXPECT_EQ(dbtest::run_program(f, "games games.trovik " + dbtest::quoted(query2)).out, expected);
  const dbtest::Run loop =
      dbtest::run_program(f, "", "games games.trovik " + query2 + "\ntrovik games.trovik " + query + "\nquit\n");
  EXPECT_EQ(loop.status, 0) << loop.err;
  EXPECT_EQ(loop.out.substr(0, expected.size() + 10), expected + "end games\n");
  EXPECT_EQ(dbtest::untimed(loop.out.substr(expected.size() + 10)),
            dbtest::untimed(dbtest::run_program(f, "trovik games.trovik " + dbtest::quoted(query)).out) +
                "end trovik\n");
}

}  // namespace
