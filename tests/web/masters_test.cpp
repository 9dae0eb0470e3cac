// The masters API of the server (GET /masters, GET /masters/pgn/{id}) through real HTTP
// on a crafted file: every field with its type and its null cases, the counts against
// "trovik" of the same query, the games' texts, the years and the lengths of the lists,
// the refusals, and the cross-origin header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/server_process.h"

namespace {

using json = nlohmann::json;

// A game's text in the fixture.
std::string game(const std::string& white, const std::string& black, const std::string& whiteElo,
                 const std::string& blackElo, const std::string& date, const std::string& result,
                 const std::string& moves) {
  std::string text = "[Event \"Test\"]\n[Date \"" + date + "\"]\n[White \"" + white + "\"]\n[Black \"" + black +
                     "\"]\n[Result \"" + result + "\"]\n";
  if (!whiteElo.empty())
    text += "[WhiteElo \"" + whiteElo + "\"]\n";
  if (!blackElo.empty())
    text += "[BlackElo \"" + blackElo + "\"]\n";
  return text + "\n" + moves + " " + result;
}

// After 1.e4 e5 2.Nf3 Nc6: the Ruy Lopez twice (and a copy of one of them under another
// spelling of the names), 3.Bc4 once by a player without a rating, 3.d4 once after the
// knights' order of moves, and a game that ends there.
const std::vector<std::string> Games = {
    game("Alpha, Anna", "Beta, Bob", "2500", "2400", "2001.05.12", "1-0", "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6"),
    game("Gamma, Carl", "Delta, Dora", "", "2300", "1999.??.??", "1/2-1/2", "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5"),
    game("alpha,anna", "beta, bob", "2500", "2400", "2001.05.12", "1-0", "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6"),
    game("Epsilon, Eve", "Zeta, Zed", "2600", "2650", "????.??.??", "0-1", "1. e4 e5 2. Nf3 Nc6 3. Bb5 Nf6"),
    game("Kappa, Kim", "Lambda, Lee", "2100", "2200", "2010.02.??", "*", "1. Nf3 Nc6 2. e4 e5 3. d4 exd4"),
    game("Eta, Hal", "Theta, Ian", "2000", "2000", "2005.07.01", "1/2-1/2", "1. e4 e5 2. Nf3 Nc6"),
};

const std::string Position = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";

std::string url_of_fen(std::string fen) {
  for (std::size_t at; (at = fen.find(' ')) != std::string::npos;)
    fen.replace(at, 1, "%20");
  return fen;
}

struct Masters : ::testing::Test {
  void SetUp() override {
    std::string text;
    for (const std::string& g : Games)
      text += g + "\n\n";
    f.put("games.pgn", text);
    ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
    server = std::make_unique<ServerProcess>(std::vector<std::string>{f.path + "/games.trovik", "0", "--no-engine"});
    ASSERT_NE(server->port(), 0) << server->error_output();
  }
  // The answer to a GET, its status checked.
  std::string get(const std::string& target, int status = 200) {
    const httplib::Result r = server->client().Get(target);
    EXPECT_TRUE(r) << target;
    if (!r)
      return "";
    EXPECT_EQ(r->status, status) << target << "\n" << r->body;
    return r->body;
  }
  json masters(const std::string& parameters) {
    const json doc = json::parse(get("/masters?" + parameters), nullptr, false);
    EXPECT_TRUE(doc.is_object()) << parameters;
    return doc;
  }
  dbtest::Folder f;
  std::unique_ptr<ServerProcess> server;
};

json player(const char* name, int rating) {
  return {{"name", name}, {"rating", rating ? json(rating) : json(nullptr)}};
}

// A game as the API writes it, its id left out.
json api_game(const char* winner, json white, json black, int year, const char* month) {
  return {{"winner", winner ? json(winner) : json(nullptr)}, {"white", std::move(white)}, {"black", std::move(black)},
          {"year", year ? json(year) : json(nullptr)}, {"month", month ? json(month) : json(nullptr)}};
}

// A top game: the move played next, then the game.
json top_game(const char* uci, const json& g) {
  json t = {{"uci", uci ? json(uci) : json(nullptr)}};
  t.update(g);
  return t;
}

// Takes out the game's id, after checking that it names the game's text (the fixture's game).
json without_id(json g, Masters& m, std::size_t fixtureGame) {
  EXPECT_TRUE(g["id"].is_string());
  const std::string id = g["id"].get<std::string>();
  EXPECT_EQ(m.get("/masters/pgn/" + id), Games[fixtureGame] + "\n") << id;
  g.erase("id");
  return g;
}

TEST_F(Masters, AnswersEveryFieldAsTheApiHasIt) {
  json doc = masters("fen=" + url_of_fen(Position));
  // Keys in the API's order, and its integers.
  const std::string body = get("/masters?fen=" + url_of_fen(Position));
  EXPECT_EQ(body.rfind("{\"white\":", 0), 0u) << body;
  EXPECT_NE(body.find("\"black\":1,\"moves\":[{\"uci\":\"f1b5\",\"san\":\"Bb5\",\"averageRating\":2538,"), std::string::npos)
      << body;
  for (const char* key : {"white", "draws", "black"})
    EXPECT_TRUE(doc[key].is_number_integer()) << key;
  for (const json& m : doc["moves"])
    for (const char* key : {"white", "draws", "black"})
      EXPECT_TRUE(m[key].is_number_integer()) << key;
  EXPECT_TRUE(doc["moves"][0]["averageRating"].is_number_integer());

  // The names of openings are the database's own.
  const dbtest::Run trovik = dbtest::run_program(
      f, "trovik games.trovik " + dbtest::quoted(json({{"fen", Position}, {"distinct", true}, {"next-moves", true}}).dump()));
  ASSERT_EQ(trovik.status, 0) << trovik.err;
  const json answer = json::parse(trovik.out);
  json openings;
  for (const json& e : answer["next moves"])
    openings[e["move"].get<std::string>()] = e.contains("opening") ? e["opening"] : json(nullptr);
  ASSERT_TRUE(answer["opening"].is_object());
  ASSERT_TRUE(openings["Bb5"].is_object());

  // The one game of each move played once; the top games, highest rated first (a game
  // without both ratings last), with the move played next (none in the game that ends).
  for (json& m : doc["moves"])
    if (!m["game"].is_null())
      m["game"] = without_id(m["game"], *this, m["san"] == "Bc4" ? 1 : 4);
  const std::size_t topOrder[] = {3, 0, 4, 5, 1};
  ASSERT_EQ(doc["topGames"].size(), 5u) << doc.dump(1);
  for (std::size_t k = 0; k < 5; ++k)
    doc["topGames"][k] = without_id(doc["topGames"][k], *this, topOrder[k]);

  json bc4 = api_game(nullptr, player("Gamma, Carl", 0), player("Delta, Dora", 2300), 1999, nullptr);
  json d4 = api_game(nullptr, player("Kappa, Kim", 2100), player("Lambda, Lee", 2200), 2010, "2010-02");
  const json expected = {
      {"white", 1},
      {"draws", 2},
      {"black", 1},
      {"moves",
       {{{"uci", "f1b5"}, {"san", "Bb5"}, {"averageRating", 2538}, {"white", 1}, {"draws", 0}, {"black", 1},
         {"game", nullptr}, {"opening", openings["Bb5"]}},
        {{"uci", "f1c4"}, {"san", "Bc4"}, {"averageRating", nullptr}, {"white", 0}, {"draws", 1}, {"black", 0},
         {"game", bc4}, {"opening", openings["Bc4"]}},
        {{"uci", "d2d4"}, {"san", "d4"}, {"averageRating", 2150}, {"white", 0}, {"draws", 0}, {"black", 0},
         {"game", d4}, {"opening", openings["d4"]}}}},
      {"topGames",
       {top_game("f1b5", api_game("black", player("Epsilon, Eve", 2600), player("Zeta, Zed", 2650), 0, nullptr)),
        top_game("f1b5", api_game("white", player("Alpha, Anna", 2500), player("Beta, Bob", 2400), 2001, "2001-05")),
        top_game("d2d4", d4),
        top_game(nullptr, api_game(nullptr, player("Eta, Hal", 2000), player("Theta, Ian", 2000), 2005, "2005-07")),
        top_game("f1c4", bc4)}},
      {"opening", answer["opening"]}};
  EXPECT_EQ(doc, expected) << doc.dump(1);
}

// The counts are those of "trovik" with the same position, each game once; "play" from
// the start reaches it by any order of moves, as "fen" does.
TEST_F(Masters, CountsAsTheDatabaseCountsThePosition) {
  const json byFen = masters("fen=" + url_of_fen(Position));
  const json byPlay = masters("play=e2e4,e7e5,g1f3,b8c6");
  EXPECT_EQ(byFen, byPlay);
  const dbtest::Run trovik = dbtest::run_program(
      f, "trovik games.trovik " + dbtest::quoted(json({{"fen", Position}, {"distinct", true}, {"next-moves", true}}).dump()));
  ASSERT_EQ(trovik.status, 0) << trovik.err;
  int white = 0, draws = 0, black = 0;
  const json answer = json::parse(trovik.out);
  for (const json& e : answer["next moves"]) {
    white += e["white wins"].get<int>();
    draws += e["draws"].get<int>();
    black += e["black wins"].get<int>();
  }
  EXPECT_EQ(byFen["white"], white);
  EXPECT_EQ(byFen["draws"], draws);
  EXPECT_EQ(byFen["black"], black);
  // From a FEN with "_" for its spaces, as the public API takes it; then a move played.
  std::string underscored = Position;
  for (char& c : underscored)
    c = c == ' ' ? '_' : c;
  EXPECT_EQ(masters("fen=" + underscored), byFen);
  const json after = masters("fen=" + url_of_fen(Position) + "&play=f1b5");
  EXPECT_EQ(after["white"], 1);
  EXPECT_EQ(after["black"], 1);
  ASSERT_EQ(after["moves"].size(), 2u);
  EXPECT_EQ(after["moves"][0]["san"], "Nf6");  // one game each: the move text's order
  EXPECT_EQ(after["moves"][1]["san"], "a6");
}

// Years, the lengths of the lists, and a position no game reached.
TEST_F(Masters, TakesYearsAndLengths) {
  const json years = masters("fen=" + url_of_fen(Position) + "&since=2000&until=2009");
  EXPECT_EQ(years["white"], 1);
  EXPECT_EQ(years["draws"], 1);
  EXPECT_EQ(years["black"], 0);
  ASSERT_EQ(years["topGames"].size(), 2u);
  EXPECT_EQ(years["topGames"][0]["white"]["name"], "Alpha, Anna");
  EXPECT_EQ(years["topGames"][1]["white"]["name"], "Eta, Hal");
  EXPECT_EQ(masters("fen=" + url_of_fen(Position) + "&since=2010")["topGames"].size(), 1u);
  EXPECT_EQ(masters("fen=" + url_of_fen(Position) + "&until=1999")["moves"].size(), 1u);

  const json short_ = masters("fen=" + url_of_fen(Position) + "&moves=1&topGames=1");
  ASSERT_EQ(short_["moves"].size(), 1u);
  EXPECT_EQ(short_["moves"][0]["san"], "Bb5");
  ASSERT_EQ(short_["topGames"].size(), 1u);
  EXPECT_EQ(short_["topGames"][0]["white"]["name"], "Epsilon, Eve");
  const json none = masters("fen=" + url_of_fen(Position) + "&moves=0&topGames=0");
  EXPECT_EQ(none["moves"], json::array());
  EXPECT_EQ(none["topGames"], json::array());
  EXPECT_EQ(none["white"], 1);

  const json unseen = masters("play=h2h4");
  EXPECT_EQ(unseen, json({{"white", 0}, {"draws", 0}, {"black", 0}, {"moves", json::array()},
                          {"topGames", json::array()}, {"opening", unseen["opening"]}}));
}

TEST_F(Masters, RefusesBadParametersAndUnknownGames) {
  const struct {
    std::string target;
    int status;
    std::string text;
  } cases[] = {
      {"/masters?play=e2e4,e2e4", 400, "Invalid request: play has a move that is not legal in its position: 'e2e4' (move 2)"},
      {"/masters?play=e2e4,,e7e5", 400, "Invalid request: play has a move that is not legal in its position: '' (move 2)"},
      {"/masters?play=e2e4,e7e5,", 400, "Invalid request: play has a move that is not legal in its position: '' (move 3)"},
      // The board takes a right to castle with the rook on g1; the query's position drops it.
      {"/masters?fen=4k3/8/8/8/8/8/8/4K1R1_w_K_-&play=g1g2,e8d8,e1g1", 400,
       "Invalid request: play has a move that is not legal in its position: 'e1g1' (move 3)"},
      {"/masters?since=2010&until=2000", 400, "Invalid request: since (2010) is after until (2000)"},
      {"/masters?topGames=16", 400, "Invalid request: topGames needs a whole number from 0 to 15, not '16'"},
      {"/masters?moves=ten", 400, "Invalid request: moves needs a whole number from 0 to 1000, not 'ten'"},
      {"/masters?moves=-1", 400, "Invalid request: moves needs a whole number from 0 to 1000, not '-1'"},
      {"/masters?since=1990.5", 400, "Invalid request: since needs a whole number from 1 to 9999, not '1990.5'"},
      {"/masters?fen=8/8/8/8/8/8/8/8%20w%20-%20-", 400,
       "Invalid request: fen is not a position the board can hold (white must have exactly one king): '8/8/8/8/8/8/8/8 w - -'"},
      {"/masters?fen=4k3/8/8/8/8/8/8/r3K3%20b%20-%20-%200%201", 400,
       "Invalid request: fen is not a position the board can hold (the side not to move is in check): "
       "'4k3/8/8/8/8/8/8/r3K3 b - - 0 1'"},
      {"/masters?fen=rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR_x_KQkq_-", 400,
       "Invalid request: \"fen\" needs \"w\" or \"b\" for the side to move, not \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -\""},
      // Bytes outside ASCII (here not even UTF-8) and controls.
      {"/masters?fen=4k3/8/8/8/8/8/8/4K3%FF%20w%20-%20-", 400,
       "Invalid request: fen has a byte that no FEN has: '4k3/8/8/8/8/8/8/4K3\xEF\xBF\xBD w - -'"},
      {"/masters?fen=4k3/8/8/8/8/8/8/4K3%0A%20w%20-%20-", 400,
       "Invalid request: fen has a byte that no FEN has: '4k3/8/8/8/8/8/8/4K3\n w - -'"},
      {"/masters/pgn/zzzz", 404, "Not found: no game has the id 'zzzz'"},
      {"/masters/pgn/1", 404, "Not found: no game has the id '1'"},
      {"/masters/pgn/", 404, "Not found: no game has the id ''"},
      {"/masters/pgn/00", 404, "Not found: no game has the id '00'"},
      {"/masters/pgn/A", 404, "Not found: no game has the id 'A'"},
      {"/masters/pgn/zzzzzzzzzzzzzzzzzzzz", 404, "Not found: no game has the id 'zzzzzzzzzzzzzzzzzzzz'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(get(c.target, c.status), c.text + "\n") << c.target;
  // The first game's id is its offset, 0.
  EXPECT_EQ(get("/masters/pgn/0"), Games[0] + "\n");
}

// No page of another origin reads the answers, unless it was allowed.
TEST_F(Masters, AddsTheOriginHeaderOnlyForAllowedOrigins) {
  ServerProcess allowing({f.path + "/games.trovik", "0", "--no-engine", "--allow-origin", "http://friend.example:3000"});
  ASSERT_NE(allowing.port(), 0) << allowing.error_output();
  for (const std::string path : {"/masters?play=e2e4", "/masters/pgn/0"}) {
    for (const std::string origin : {"http://friend.example:3000", "http://evil.example"}) {
      httplib::Client c = allowing.client();
      const httplib::Result r = c.Get(path, {{"Origin", origin}});
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"),
                origin == "http://evil.example" ? "" : origin) << path << " " << origin;
    }
    const httplib::Result r = server->client().Get(path, {{"Origin", "http://friend.example:3000"}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin")) << path;
  }
  const httplib::Result pgn = server->client().Get("/masters/pgn/0");
  ASSERT_TRUE(pgn);
  EXPECT_EQ(pgn->get_header_value("Content-Type"), "application/x-chess-pgn");
}

// Without the index there are no tags and no copies: the query's own refusal.
TEST(MastersUnindexed, RefusesAsTheQueryDoes) {
  dbtest::Folder f;
  f.put("games.pgn", Games[0] + "\n");
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
  ASSERT_EQ(std::remove((f.path + "/games.trovik.idx").c_str()), 0);
  ServerProcess server({f.path + "/games.trovik", "0", "--no-engine"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  const httplib::Result r = server.client().Get("/masters");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "Invalid query: \"headers\" needs the index file; run make again\n");
  const httplib::Result pgn = server.client().Get("/masters/pgn/0");
  ASSERT_TRUE(pgn);
  EXPECT_EQ(pgn->status, 404);
}

}  // namespace
