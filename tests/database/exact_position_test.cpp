// Whole positions ("fen") and first moves ("line") through the built program, against a
// replay of the games' text in the test: crafted games where castling rights and the
// en-passant square tell equal placements apart, and real files of ../shared/pgn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "database/query/compiler.h"
#include "program.h"

using Trovik::Querying::Query;

namespace {

using dbtest::Folder;
using dbtest::quoted;
using dbtest::run_program;

// A game of the text replayed: the FEN of each ply without its counters (placement, side
// to move, castling, en passant where a capture is possible) and its moves in UCI.
struct Replayed {
  std::vector<std::string> fens;
  std::vector<std::string> uci;
};

std::string without_counters(const std::string& fen) {
  std::istringstream is(fen);
  std::string a, b, c, d;
  is >> a >> b >> c >> d;
  return a + " " + b + " " + c + " " + d;
}

// The move word as the board writes SAN without the check mark: "e8Q" as "e8=Q", the
// en-passant mark "ep" dropped.
std::string plain_san(std::string w) {
  while (!w.empty() && (w.back() == '+' || w.back() == '#'))
    w.pop_back();
  if (w.size() > 4 && w.compare(w.size() - 2, 2, "ep") == 0)
    w.resize(w.size() - 2);
  if (w.size() >= 3 && std::string("QRBN").find(w.back()) != std::string::npos &&
      (w[w.size() - 2] == '8' || w[w.size() - 2] == '1') && w[0] >= 'a' && w[0] <= 'h')
    w.insert(w.size() - 1, "=");
  return w;
}

// Replays the move words on the board, each as the legal move whose SAN it is; false
// when a word is none.
bool replay(const std::vector<std::string>& words, Replayed& out) {
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(StartFEN, false, &states.back(), nullptr);
  out.fens.assign(1, without_counters(pos.fen()));
  out.uci.clear();
  for (const std::string& w : words) {
    const std::string want = plain_san(w);
    Move found = MOVE_NONE;
    for (const ExtMove& m : MoveList<LEGAL>(pos)) {
      char san[16];
      SAN::write(pos, m, san);
      if (want == san)
        found = m;
    }
    if (found == MOVE_NONE)
      return false;
    out.uci.push_back(UCI::move(found, false));
    states.emplace_back();
    pos.do_move(found, states.back(), pos.gives_check(found));
    out.fens.push_back(without_counters(pos.fen()));
  }
  return true;
}

// A PGN file made into a database, with the replay of each of its games.
struct Replays {
  explicit Replays(const std::string& pgn) : text(pgn) {
    f.put("g.pgn", pgn);
    EXPECT_EQ(run_program(f, "make g.pgn").status, 0);
    for (const pgntest::Game& g : pgntest::read_games(pgn)) {
      starts.push_back(g.start);
      games.emplace_back();
      EXPECT_TRUE(replay(g.moves, games.back())) << "game at " << g.start;
    }
  }
  // The matches of a query as "game:ply,ply;" (games numbered in file order).
  std::string matches(const std::string& query) const {
    const dbtest::Run r = run_program(f, "trovik g.trovik " + quoted(query));
    EXPECT_EQ(r.status, 0) << query << r.err;
    // Without the index the program only says so.
    EXPECT_TRUE(r.err.empty() || r.err == "Warning: there is no index file g.trovik.idx; every game is replayed\n")
        << query << r.err;
    std::string s;
    const nlohmann::json answer = nlohmann::json::parse(r.out);
    for (const auto& m : answer["matches"]) {
      // "ofs" lies after the game before and at or before the game's first tag.
      const std::size_t ofs = m["ofs"].get<std::size_t>();
      s += std::to_string(std::lower_bound(starts.begin(), starts.end(), ofs) - starts.begin()) + ":";
      for (const auto& p : m["ply"])
        s += std::to_string(p.get<int>()) + ",";
      s += ";";
    }
    return s;
  }
  // The games that reach the position, at their first ply there, as matches() writes them.
  std::string reaching(const std::string& fen) const {
    std::string s;
    for (std::size_t g = 0; g < games.size(); ++g) {
      const auto& fens = games[g].fens;
      const auto at = std::find(fens.begin(), fens.end(), without_counters(fen));
      if (at != fens.end())
        s += std::to_string(g) + ":" + std::to_string(at - fens.begin()) + ",;";
    }
    return s;
  }
  // The games whose first moves are the line, at the ply after it.
  std::string beginning(const std::vector<std::string>& line) const {
    std::string s;
    for (std::size_t g = 0; g < games.size(); ++g) {
      const auto& uci = games[g].uci;
      if (uci.size() >= line.size() && std::equal(line.begin(), line.end(), uci.begin()))
        s += std::to_string(g) + ":" + std::to_string(line.size()) + ",;";
    }
    return s;
  }
  std::string text;
  Folder f;
  std::vector<std::size_t> starts;
  std::vector<Replayed> games;
};

std::string line_json(const std::vector<std::string>& line) {
  std::string s = "[";
  for (std::size_t i = 0; i < line.size(); ++i)
    s += (i ? ", \"" : "\"") + line[i] + "\"";
  return s + "]";
}

std::string game(const char* result, const char* moves) {
  return std::string("[White \"A\"]\n[Black \"B\"]\n[Result \"") + result + "\"]\n\n" + moves + " " +
         result + "\n\n";
}

TEST(ExactPositions, CastlingRightsEnPassantAndTranspositions) {
  const Replays r(game("1-0", "1. e4 Nf6 2. e5 d5 3. Nf3") +              // 0: en passant on d6
                  game("0-1", "1. e3 Nf6 2. e4 d6 3. e5 d5 4. Nf3") +     // 1: the same without
                  game("1-0", "1. e4 e5 2. Ke2 Ke7 3. Ke1 Ke8 4. Nf3") +  // 2: the kings walk
                  game("*", "1. e4 e5 2. Nf3 Nf6 3. Rg1 Rg8 4. Rh1 Rh8 5. Nc3") +  // 3: the rooks
                  game("1/2-1/2", "1. Nf3 d5 2. d4 Nf6") +                // 4: a transposition
                  game("1-0", "1. d4 d5 2. Nf3 Nf6"));                    // 5: of this one
  const std::string openGame = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w ";
  const std::string knights = "rnbqkb1r/pppp1ppp/5n2/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w ";
  const std::string pawns = "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq ";
  const std::string queens = "rnbqkb1r/ppp1pppp/5n2/3p4/3P4/5N2/PPP1PPPP/RNBQKB1R w KQkq - 2 3";
  const struct {
    std::string query;
    std::string games;
  } cases[] = {
      {"{\"fen\": \"" + openGame + "KQkq - 0 2\"}", "2:2,;3:2,;"},
      {"{\"fen\": \"" + openGame + "- - 4 4\"}", "2:6,;"},  // no right once the king has moved
      {"{\"fen\": \"" + openGame + "Kk - 4 4\"}", ""},
      {"{\"fen\": \"" + knights + "KQkq - 2 3\"}", "3:4,;"},
      {"{\"fen\": \"" + knights + "Qq - 6 5\"}", "3:8,;"},  // the rooks went and came back
      {"{\"fen\": \"" + pawns + "d6 0 3\"}", "0:4,;"},    // White may take en passant
      {"{\"fen\": \"" + pawns + "- 0 4\"}", "1:6,;"},
      // An en-passant square where no pawn can capture is no part of the position.
      {R"({"fen": "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"})", "0:1,;2:1,;3:1,;"},
      {R"({"fen": "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"})", "0:1,;2:1,;3:1,;"},
      {R"({"fen": "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1"})", ""},
      // The position whatever the order of moves; a line: the games that begin with it.
      {"{\"fen\": \"" + queens + "\"}", "4:4,;5:4,;"},
      {R"({"line": ["d2d4", "d7d5", "g1f3", "g8f6"]})", "5:4,;"},
      {R"({"line": ["g1f3", "d7d5", "d2d4"]})", "4:3,;"},
      {R"({"line": ["e2e4"], "result": "1-0"})", "0:1,;2:1,;"},
      {R"({"line": []})", "0:0,;1:0,;2:0,;3:0,;4:0,;5:0,;"},
      {R"({"line": ["e2e4", "e7e5", "g1f3", "g8f6", "h1g1", "h8g8", "g1h1", "g8h8"]})", "3:8,;"},
      {R"({"line": ["e2e4", "e7e5", "g1f3", "g8f6", "h1g1", "h8g8", "g1h1", "g8h8", "b1c3", "b8c6"]})", ""},
      // From a FEN: the games reaching the position after the line, at any ply.
      {R"({"fen": ")" + std::string(StartFEN) + R"(", "line": ["g1f3", "d7d5", "d2d4", "g8f6"]})", "4:4,;5:4,;"},
      {"{\"fen\": \"" + openGame + "KQkq - 0 2\", \"line\": [\"g1f3\", \"g8f6\"]}", "3:4,;"},
      // Beside other position conditions a line only tells where the position came from.
      {R"({"line": ["e2e4"], "white-move": "Nf3"})", "0:4,;1:6,;2:6,;3:2,;4:0,;5:2,;"},
      // A "fen" is a condition of its own inside a sequence.
      {"{\"sequence\": [{\"fen\": \"" + openGame + "KQkq - 0 2\"}, {\"white-move\": \"Ke1\"}]}", "2:2,4,;"},
      {"{\"fen\": \"" + openGame + "KQkq - 0 2\", \"white-move\": \"Ke2\"}", "2:2,;"},
  };
  // With the index (whose facts pass over games) and without it (every game replayed).
  for (const char* index : {"with", "without"}) {
    for (const auto& c : cases)
      EXPECT_EQ(r.matches(c.query), c.games) << index << " the index: " << c.query;
    std::remove((r.f.path + "/g.trovik.idx").c_str());
  }
  // The test's replay agrees on the crafted positions.
  EXPECT_EQ(r.reaching(pawns + "d6 0 3"), "0:4,;");
  EXPECT_EQ(r.reaching(openGame + "- - 4 4"), "2:6,;");
}

// Positions of real games: those with an en-passant square, placements that come with
// different castling rights or en-passant squares, and the positions most games reach; and the first moves
// of the commonest opening, move by move.
TEST(ExactPositions, RealFilesAgainstAReplayOfTheirText) {
  std::vector<std::string> files = pgntest::checked_files();
  files.push_back("chesslib_ep.pgn");
  for (const std::string& name : files) {
    SKIP_WITHOUT_SHARED("pgn/" + name);
    const Replays r(dbtest::read_file(SharedData::path("pgn/" + name)));
    std::vector<std::string> targets;
    std::map<std::string, std::set<std::string>> rights;  // placement and side: the other fields
    std::map<std::string, std::set<std::size_t>> reachedBy;
    for (std::size_t g = 0; g < r.games.size(); ++g)
      for (const std::string& fen : r.games[g].fens) {
        std::istringstream is(fen);
        std::string placement, side, castling, ep;
        is >> placement >> side >> castling >> ep;
        if (ep != "-" && targets.size() < 6 && std::find(targets.begin(), targets.end(), fen) == targets.end())
          targets.push_back(fen);
        rights[placement + " " + side].insert(castling + " " + ep);
        reachedBy[fen].insert(g);
      }
    int shown = 0;
    for (const auto& [placement, fields] : rights)
      if (fields.size() > 1 && shown++ < 4)
        for (const std::string& f : fields)
          targets.push_back(placement + " " + f);
    std::vector<std::pair<std::size_t, std::string>> common;
    for (const auto& [fen, games] : reachedBy)
      common.emplace_back(games.size(), fen);
    std::sort(common.rbegin(), common.rend());
    for (std::size_t i = 0; i < common.size() && i < 8; i += 2)
      targets.push_back(common[i].second);
    for (const std::string& fen : targets)
      EXPECT_EQ(r.matches("{\"fen\": \"" + fen + " 0 1\", \"limit\": 0}"), r.reaching(fen)) << name << ": " << fen;
    ASSERT_FALSE(r.games.empty());
    const std::vector<std::string>& first = r.games[0].uci;
    for (std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(4), std::size_t(9)}) {
      const std::vector<std::string> line(first.begin(), first.begin() + std::min(k, first.size()));
      EXPECT_EQ(r.matches("{\"line\": " + line_json(line) + ", \"limit\": 0}"), r.beginning(line))
          << name << ": " << line_json(line);
    }
  }
}

// The query's exactLine holds the keys of the positions along its line, the ones the
// program's "d" command shows for the same moves.
TEST(ExactPositions, TheLineKeysAreThoseOfTheBoard) {
  const std::vector<std::string> line = {"e2e4", "c7c5", "g1f3", "d7d6", "e1e2"};
  for (const std::string& from : {std::string(""), std::string("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1")}) {
    const std::vector<std::string> played(from.empty() ? line.begin() : line.begin() + 1, line.end());
    Query q;
    std::string error;
    const std::string fenKey = from.empty() ? "" : "\"fen\": \"" + from + "\", ";
    ASSERT_TRUE(Trovik::Querying::compile("{" + fenKey + "\"line\": " + line_json(played) + "}", q, error)) << error;
    std::string session;
    for (std::size_t k = 0; k <= played.size(); ++k) {
      session += from.empty() ? "position startpos moves" : "position fen " + from + " moves";
      for (std::size_t i = 0; i < k; ++i)
        session += " " + played[i];
      session += "\nd\n";
    }
    Folder f;
    const dbtest::Run d = run_program(f, "", session + "quit\n");
    std::string keys;
    for (std::size_t at = 0; (at = d.out.find("Key: ", at)) != std::string::npos; at += 5)
      keys += d.out.substr(at + 5, 16) + " ";
    std::string compiled;
    for (std::uint64_t k : q.exactLine) {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(k));
      compiled += std::string(hex) + " ";
    }
    EXPECT_EQ(compiled, keys) << from;
    EXPECT_EQ(q.exactLine.size(), played.size() + 1);
  }
  // Without "fen" and "line" it is empty; a sequence leaves the line its history.
  for (const auto& [text, size] : std::vector<std::pair<std::string, std::size_t>>{
           {R"({"sub-fen": "8/8/8/8/4P3/8/8/8"})", 0},
           {R"({"line": ["e2e4"], "sequence": [{"white-move": "Nf3"}]})", 2},
           {R"({"fen": ")" + std::string(StartFEN) + R"("})", 1}}) {
    Query q;
    std::string error;
    ASSERT_TRUE(Trovik::Querying::compile(text, q, error)) << text << error;
    EXPECT_EQ(q.exactLine.size(), size) << text;
  }
}

}  // namespace
