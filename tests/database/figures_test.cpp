// The explorer's figures (average rating, performance, last played, average year), the
// order of the list and the count of every match, as "trovik" gives them: on a crafted
// file whose figures are worked out by hand, and on real files against an independent
// reading of their tags, for every order, skip and limit and for several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "pgn_figures.h"
#include "pgn_reading.h"
#include "program.h"
#include "shared_data.h"

namespace {

using nlohmann::json;
using dbtest::Folder;
using dbtest::quoted;
using dbtest::run_program;
using dbtest::untimed;

// The crafted file: ratings known for both players, for one or for none; a result of "*";
// dates of unknown year, month or day; moves played once, one of them with a performance
// below zero.
const std::string Crafted = dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/figures.pgn");

const char* StartQuery = R"({"sub-fen": "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "stm": "white", "next-moves": true, "limit": 1})";

// The document from "next moves" on.
std::string explorer_part(const std::string& doc) { return doc.substr(std::min(doc.find("    \"next moves\""), doc.size())); }

TEST(Figures, WorkedOutByHandOnACraftedFile) {
  Folder f;
  f.put("games.pgn", Crafted);
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  const dbtest::Run r = run_program(f, "trovik games.trovik " + quoted(StartQuery));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // e4: ratings 4600, 4601 and 3000 (2034 from 2033.5); performance over the two games with a
  // result, 2200 + 2000 with one win and one loss; years 1999, 2001, 1999, 1999. d4 has one
  // rating only and no year. Nf3: 2000.5 rounds to 2001. h4: 300 - 400 = -100.
  EXPECT_EQ(explorer_part(r.out),
            "    \"next moves\":\n    [\n"
            "        { \"move\": \"e4\", \"games\": 4, \"white wins\": 1, \"draws\": 0, \"black wins\": 2, "
            "\"average rating\": 2034, \"performance\": 2100, \"last played\": \"2001.05.06\", \"average year\": 2000, \"opening\": {\"eco\": \"B00\", \"name\": \"King's Pawn Game\"} }, \n"
            "        { \"move\": \"Nf3\", \"games\": 1, \"white wins\": 0, \"draws\": 1, \"black wins\": 0, "
            "\"average rating\": 2001, \"performance\": 2001, \"last played\": \"2010.01.01\", \"average year\": 2010, \"opening\": {\"eco\": \"A04\", \"name\": \"Zukertort Opening\"} }, \n"
            "        { \"move\": \"d4\", \"games\": 1, \"white wins\": 0, \"draws\": 1, \"black wins\": 0, \"opening\": {\"eco\": \"A40\", \"name\": \"Queen's Pawn Game\"} }, \n"
            "        { \"move\": \"h4\", \"games\": 1, \"white wins\": 0, \"draws\": 0, \"black wins\": 1, "
            "\"average rating\": 200, \"performance\": -100, \"last played\": \"1950.??.??\", \"average year\": 1950, \"opening\": {\"eco\": \"A00\", \"name\": \"K\u00e1das Opening\"} }\n"
            "    ],\n"
            "    \"position\": { \"games\": 7, \"white wins\": 1, \"draws\": 2, \"black wins\": 3, "
            "\"average rating\": 1660, \"performance\": 1525, \"last played\": \"2010.01.01\", \"average year\": 1993 },\n"
            "    \"opening\": null\n"
            "}\n");
  // Black's moves are scored for Black: after 1.e4, e5 in G1, G4 and G5.
  const dbtest::Run black = run_program(
      f, "trovik games.trovik " + quoted(R"({"streak": [{"white-move": "e4"}, {"pass": true}], "next-moves": true})"));
  const json e5 = json::parse(black.out)["next moves"][0];
  EXPECT_EQ(e5["move"], "e5");
  EXPECT_EQ(e5["performance"], 1700);  // 2400 and 1000 as opponents, a loss and a win
  // Without the index the figures are not known: the counts stay, "position" too.
  ASSERT_EQ(std::remove((f.path + "/games.trovik.idx").c_str()), 0);
  const dbtest::Run plain = run_program(f, "trovik games.trovik " + quoted(StartQuery));
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(explorer_part(plain.out),
            "    \"next moves\":\n    [\n"
            "        { \"move\": \"e4\", \"games\": 4, \"white wins\": 1, \"draws\": 0, \"black wins\": 2, \"opening\": {\"eco\": \"B00\", \"name\": \"King's Pawn Game\"} }, \n"
            "        { \"move\": \"Nf3\", \"games\": 1, \"white wins\": 0, \"draws\": 1, \"black wins\": 0, \"opening\": {\"eco\": \"A04\", \"name\": \"Zukertort Opening\"} }, \n"
            "        { \"move\": \"d4\", \"games\": 1, \"white wins\": 0, \"draws\": 1, \"black wins\": 0, \"opening\": {\"eco\": \"A40\", \"name\": \"Queen's Pawn Game\"} }, \n"
            "        { \"move\": \"h4\", \"games\": 1, \"white wins\": 0, \"draws\": 0, \"black wins\": 1, \"opening\": {\"eco\": \"A00\", \"name\": \"K\u00e1das Opening\"} }\n"
            "    ],\n"
            "    \"position\": { \"games\": 7, \"white wins\": 1, \"draws\": 2, \"black wins\": 3 },\n"
            "    \"opening\": null\n"
            "}\n");
}

// The key a game sorts by in an order, as the test reads its tags; unknown last both ways.
using SortKey = std::pair<bool, long long>;  // (unknown, value)
SortKey key_of(const pgntest::Game& g, const std::string& order) {
  const long long w = pgntest::rating_of(pgntest::tag(g.tags, "WhiteElo"));
  const long long b = pgntest::rating_of(pgntest::tag(g.tags, "BlackElo"));
  const auto [year, month, day] = pgntest::date_of(pgntest::tag(g.tags, "Date"));
  const long long date = (year * 100LL + month) * 100 + day;
  if (order == "date" || order == "-date")
    return {year == 0, year == 0 ? 0 : order == "date" ? date : -date};
  return {!(w && b), !(w && b) ? 0 : order == "rating" ? w + b : -(w + b)};
}

// The offsets of the listed matches of an answer.
std::vector<std::uint64_t> listed(const std::string& doc) {
  std::vector<std::uint64_t> ofs;
  const json answer = json::parse(doc);
  for (const json& m : answer["matches"]) ofs.push_back(m["ofs"]);
  return ofs;
}

// For a file whose every game is stored: each order, with and without skip and limit, on
// one thread and on four (the command loop), lists what the test's own stable sort of the
// games by their tags gives; "count" gives every match whatever is listed.
void expect_orders(const Folder& f, const std::vector<pgntest::Game>& games, const std::string& what) {
  const std::vector<std::uint64_t> fileOrder = listed(run_program(f, R"(trovik games.trovik '{"pass": true}')").out);
  ASSERT_EQ(fileOrder.size(), games.size()) << what;
  const std::size_t n = games.size();
  for (const std::string order : {"date", "-date", "rating", "-rating"}) {
    std::vector<std::size_t> sorted(n);
    std::iota(sorted.begin(), sorted.end(), 0);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](std::size_t a, std::size_t b) { return key_of(games[a], order) < key_of(games[b], order); });
    for (const auto& [skip, limit] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 0}, {0, 1}, {3, 10}, {n / 2, 7}, {n - 2, 5}, {n + 1, 3}}) {
      const std::string query = json({{"pass", true}, {"order", order}, {"skip", skip}, {"limit", limit}, {"count", true}}).dump();
      std::vector<std::uint64_t> expected;
      for (std::size_t i = skip; i < n && (!limit || i < skip + limit); ++i) expected.push_back(fileOrder[sorted[i]]);
      const dbtest::Run one = run_program(f, "trovik games.trovik " + quoted(query));
      ASSERT_EQ(one.status, 0) << what << query << one.err;
      EXPECT_EQ(listed(one.out), expected) << what << " " << query;
      EXPECT_EQ(json::parse(one.out)["total matches"], n) << what << " " << query;
      EXPECT_EQ(json::parse(one.out)["match count"], expected.size()) << what << " " << query;
      const dbtest::Run four = run_program(f, "", "setoption name Threads value 4\ntrovik games.trovik " + query + "\nquit\n");
      EXPECT_EQ(untimed(four.out), untimed(one.out) + "end trovik\n") << what << " " << query;
    }
  }
}

TEST(Order, AgreesWithTheTagsOfACraftedFile) {
  Folder f;
  f.put("games.pgn", Crafted);
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  expect_orders(f, pgntest::read_games(Crafted), "crafted");
  // By hand: the two of 1999.??.?? (the first and the fifth game) in file order, before
  // 1999.03.??; the unknown year last.
  const dbtest::Run r = run_program(f, R"(trovik games.trovik '{"pass": true, "order": "date", "headers": ["Date"]}')");
  std::vector<std::string> dates;
  const json answer = json::parse(r.out);
  for (const json& m : answer["matches"]) dates.push_back(m["headers"]["Date"]);
  EXPECT_EQ(dates, (std::vector<std::string>{"1950.??.??", "1999.??.??", "1999.??.??", "1999.03.??", "2001.05.06",
                                             "2010.01.01", "????.??.??"}));
}

TEST(Order, AgreesWithAnIndependentReadingOfRealGames) {
  for (const std::string& name : pgntest::checked_files()) {
    SKIP_WITHOUT_SHARED("pgn/" + name);
    const auto file = dbtest::made_file(name);
    ASSERT_EQ(file->made.status, 0) << name << file->made.err;
    expect_orders(file->folder, file->games, name);
  }
}

TEST(Count, GivesEveryMatchRightAfterTheMatchCount) {
  Folder f;
  f.put("games.pgn", Crafted);
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  // Six games play e4 (four of them), d4 or h4.
  const dbtest::Run r = run_program(
      f, R"(trovik games.trovik '{"white-move": ["e4", "d4", "h4"], "count": true, "skip": 1, "limit": 2}')");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(",\n    \"match count\": 2,\n    \"total matches\": 6,\n    \"moves/second\": "), std::string::npos)
      << r.out;
  // Without "count" nothing of it; a limit of 0 lists every match.
  EXPECT_EQ(run_program(f, R"(trovik games.trovik '{"pass": true, "limit": 1, "count": false}')").out.find("total"),
            std::string::npos);
  EXPECT_EQ(listed(run_program(f, R"(trovik games.trovik '{"pass": true, "limit": 0}')").out).size(), 7u);
}

}  // namespace
