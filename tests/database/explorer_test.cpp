// The opening explorer ("next-moves"): the moves played from the matched position and
// how those games ended, checked against an independent reading of real PGN files, the
// same for any cut of the file, any thread count, skip and limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position_check.h"
#include "database/scan/explorer.h"
#include "database/format/record_board.h"
#include "db_helpers.h"
#include "uci/uci.h"
#include "opening_oracle.h"
#include "pgn_figures.h"
#include "pgn_reading.h"
#include "program.h"
#include "shared_data.h"

namespace {

using nlohmann::json;

const char* StartSubFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";
const char* FullMaterial = "KQRRBBNNPPPPPPPPKQRRBBNNPPPPPPPP";

// The explorer's list of a document, from "next moves" on.
std::string next_moves_part(const std::string& doc) {
  const std::size_t p = doc.find("\"next moves\"");
  return p == std::string::npos ? "" : doc.substr(p);
}

TEST(NextMoves, SameForEveryCutSkipAndLimit) {
  const std::vector<std::uint16_t> words = dbtest::to_words(
      dbtest::make_bytes(dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn")));
  const std::string q = R"({"sub-fen": "8/8/8/8/4P3/8/8/8", "next-moves": true)";
  const std::string whole = dbtest::answer(words, q + "}");
  const std::string list = next_moves_part(whole);
  ASSERT_NE(list, "");
  for (std::size_t chunks = 1; chunks <= 9; ++chunks)
    for (const char* paging : {"", R"(, "limit": 1)", R"(, "skip": 2, "limit": 1)", R"(, "skip": 1000)"}) {
      const std::string doc = dbtest::answer(words, q + paging + "}", chunks);
      EXPECT_EQ(next_moves_part(doc), list) << chunks << " chunks" << paging;
      // Every game is read, so "moves" is the whole file's.
      EXPECT_EQ(doc.substr(0, doc.find(',')), whole.substr(0, whole.find(','))) << chunks << paging;
    }
  // Without the key the document has no list; false asks for none either.
  EXPECT_EQ(next_moves_part(dbtest::answer(words, R"({"sub-fen": "8/8/8/8/4P3/8/8/8"})")), "");
  EXPECT_EQ(dbtest::answer(words, R"({"sub-fen": "8/8/8/8/4P3/8/8/8", "next-moves": false})"),
            dbtest::answer(words, R"({"sub-fen": "8/8/8/8/4P3/8/8/8"})"));
}

// The explorer's list as the independent reading gives it for the games that begin with
// `line`: the next word (or "" where the game ends), counted with the games' results and
// with the figures of their tags, and the opening named at the position the move leads to
// (opening_oracle.h), when it is; and the position's totals over all of them.
struct Expected {
  json list, position;
};

Expected expected_next_moves(const std::vector<pgntest::Game>& games, const std::vector<std::string>& line) {
  struct Count {
    std::uint64_t games = 0, white = 0, draws = 0, black = 0;
    pgntest::FigureSums figures;
    void add(const pgntest::Game& g, bool whiteMoves) {
      const std::string result = pgntest::tag(g.tags, "Result");
      ++games;
      white += result == "1-0";
      draws += result == "1/2-1/2";
      black += result == "0-1";
      figures.add(g.tags, whiteMoves);
    }
    json entry() const {
      json e = {{"games", games}, {"white wins", white}, {"draws", draws}, {"black wins", black}};
      figures.put(e);
      return e;
    }
  };
  std::map<std::string, Count> counts;
  Count all;
  for (const pgntest::Game& g : games) {
    if (g.moves.size() < line.size() || !std::equal(line.begin(), line.end(), g.moves.begin())) continue;
    counts[g.moves.size() > line.size() ? g.moves[line.size()] : ""].add(g, line.size() % 2 == 0);
    all.add(g, line.size() % 2 == 0);
  }
  std::vector<std::pair<std::string, Count>> list(counts.begin(), counts.end());
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.second.games > b.second.games; });
  Expected expected{json::array(), all.entry()};
  for (const auto& [move, c] : list) {
    json e = c.entry();
    e["move"] = move;
    std::vector<std::string> after = line;
    after.push_back(move);
    if (const openingtest::Opening* o = move.empty() ? nullptr : openingtest::names().after(after))
      e["opening"] = {{"eco", o->eco}, {"name", o->name}};
    expected.list.push_back(e);
  }
  return expected;
}

// The query for the games that begin with `line`: the start position, then each move at
// the next ply, then the position after them.
std::string line_query(const std::vector<std::string>& line) {
  json start = {{"sub-fen", StartSubFen}, {"material", FullMaterial}, {"stm", "white"}};
  if (line.empty()) return json({{"next-moves", true}, {"limit", 1}, {"sequence", {start}}}).dump();
  json streak = json::array();
  for (std::size_t i = 0; i < line.size(); ++i) {
    json c = i == 0 ? start : json::object();
    c[i % 2 ? "black-move" : "white-move"] = line[i];
    streak.push_back(c);
  }
  streak.push_back({{"pass", true}});
  return json({{"next-moves", true}, {"limit", 1}, {"streak", streak}}).dump();
}

// The lines to ask for: the start, the most played line of each length up to 6 moves,
// the second most played first moves, and the whole of the shortest game.
std::vector<std::vector<std::string>> lines_of(const std::vector<pgntest::Game>& games) {
  std::vector<std::vector<std::string>> lines{{}};
  for (std::size_t n = 1; n <= 6; ++n) {
    std::map<std::vector<std::string>, int> seen;
    for (const pgntest::Game& g : games)
      if (g.moves.size() >= n && std::equal(lines.back().begin(), lines.back().end(), g.moves.begin()))
        ++seen[std::vector<std::string>(g.moves.begin(), g.moves.begin() + n)];
    if (seen.empty()) break;
    std::vector<std::pair<std::vector<std::string>, int>> byCount(seen.begin(), seen.end());
    std::stable_sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    lines.push_back(byCount[0].first);
    if (n == 1 && byCount.size() > 1) lines.insert(lines.begin() + 1, byCount[1].first);
  }
  const auto shortest = std::min_element(games.begin(), games.end(), [](const auto& a, const auto& b) {
    return a.moves.size() < b.moves.size();
  });
  if (shortest != games.end() && !shortest->moves.empty()) lines.push_back(shortest->moves);
  return lines;
}

TEST(NextMoves, AgreeWithAnIndependentReadingOfRealGames) {
  for (const std::string& name : pgntest::checked_files()) {
    SKIP_WITHOUT_SHARED("pgn/" + name);
    const auto file = dbtest::made_file(name);
    ASSERT_EQ(file->made.status, 0) << name << file->made.err;
    const std::vector<pgntest::Game>& games = file->games;
    const dbtest::Folder& f = file->folder;
    // Every game of these files is stored, so both readings see the same games.
    ASSERT_EQ(json::parse(file->made.out)["Games"], games.size()) << name;
    for (const std::vector<std::string>& line : lines_of(games)) {
      const std::string query = line_query(line);
      const dbtest::Run r = dbtest::run_program(f, "trovik games.trovik " + dbtest::quoted(query));
      ASSERT_EQ(r.status, 0) << name << " " << query << r.err;
      const json answer = json::parse(r.out);
      const Expected expected = expected_next_moves(games, line);
      EXPECT_EQ(answer["next moves"], expected.list) << name << " " << query;
      EXPECT_EQ(answer["position"], expected.position) << name << " " << query;
      // The position is named by the last named position along the line.
      const openingtest::Opening* o = openingtest::names().last_along(line);
      EXPECT_EQ(answer["opening"], o ? json({{"eco", o->eco}, {"name", o->name}}) : json()) << name << " " << query;
      // Four threads in the command loop give the same list.
      const dbtest::Run loop = dbtest::run_program(
          f, "", "setoption name Threads value 4\ntrovik games.trovik " + query + "\nquit\n");
      EXPECT_EQ(next_moves_part(loop.out), next_moves_part(r.out) + "end trovik\n") << name << " " << query;
    }
  }
}

// The text of a move as the full board writes it: SAN for a legal move of a position fit
// to play, else the coordinate text.
std::string full_board_text(const Trovik::RecordBoard& b, Move m) {
  StateInfo st;
  Position pos;
  pos.set(b.board, b.sideToMove, b.castlingRights, b.epSquare, &st);
  if (position_fault(pos).empty() && pos.pseudo_legal(m) && pos.legal(m))
    return SAN::move(pos, m);
  return UCI::move(m, false);
}

// The scan's board of a FEN; the castling rights are those the FEN names, rook or not.
Trovik::RecordBoard replay_of(const std::string& fen) {
  StateInfo st;
  Position pos;
  pos.set(fen, false, &st, nullptr);
  Trovik::RecordBoard b;
  b.reset();
  for (Square s = SQ_A1; s <= SQ_H8; ++s) {
    b.remove(s);
    if (pos.piece_on(s) != NO_PIECE)
      b.put(pos.piece_on(s), s);
  }
  b.sideToMove = pos.side_to_move();
  const std::string rights = fen.substr(fen.find(' ', fen.find(' ') + 1) + 1);
  b.castlingRights = 0;
  for (std::size_t i = 0; i < rights.size() && rights[i] != ' '; ++i)
    b.castlingRights |= rights[i] == 'K' ? WHITE_OO : rights[i] == 'Q' ? WHITE_OOO
                      : rights[i] == 'k' ? BLACK_OO : rights[i] == 'q' ? BLACK_OOO : 0;
  b.epSquare = pos.ep_square();
  return b;
}

// Positions where the texts need what real games seldom show: pieces told apart by file,
// by rank and by both, a rival that is pinned, checks met or not, checks given directly,
// uncovered and by a promotion, castling blocked, out of, through and into check, castling
// that gives check, and a right whose rook is gone. Every code from any square to any
// other is tried besides the legal moves, so that moves that are not legal are seen too.
TEST(NextMoves, MoveTextsInCraftedPositions) {
  const char* fens[] = {
      "4k3/8/8/8/8/Q1Q5/8/Q3K3 w - - 0 1",       // Q1b2, Qa3b2, Qcb2
      "4k3/8/1N3N2/8/1N3N2/8/8/4K3 w - - 0 1",   // Nb6d5 and the like
      "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1",         // R1a3, R5a3
      "4k3/8/8/8/1b6/8/3N1N2/4K3 w - - 0 1",     // the knight on d2 is pinned: Ne4
      "4k3/8/8/8/8/3n4/1N6/r3K3 w - - 0 1",      // double check: Nd1 blocks one only
      "4k3/8/8/8/1b6/8/2N5/1N2K3 w - - 0 1",     // Nxb4, Nd2 or Nc3 meet the check
      "4k3/4r3/8/8/1b6/8/4N3/4K3 w - - 0 1",     // the pinned knight may not block on c3
      "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1",       // the pinned knight moves nowhere
      "3k4/8/8/8/8/8/3B4/3RK3 w - - 0 1",        // the bishop uncovers check from the rook
      "1n1k4/P7/8/8/8/8/8/4K3 w - - 0 1",        // a8=Q, axb8=Q+, axb8=N
      "4k3/8/3P4/8/4N3/8/3Q4/4K3 w - - 0 1",     // d7+, Nf6+, Qh6 and Nc5 give none
      "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",    // both castlings, each side
      "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
      "r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1",  // knights in the way
      "r3k2r/8/8/8/4q3/8/8/R3K2R w KQkq - 0 1",  // in check
      "r3kr2/8/8/8/8/8/8/R3K2R w KQq - 0 1",     // O-O through check
      "3rk2r/8/8/8/8/8/8/R3K2R w KQk - 0 1",     // O-O-O through check
      "2r1k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1",    // O-O-O into check
      "1r2k3/8/8/8/8/8/8/R3K3 w Q - 0 1",        // only the rook crosses b1: O-O-O
      "5k2/8/8/8/8/8/8/R3K2R w KQ - 0 1",        // O-O+
      "3k4/8/8/8/8/8/8/R3K2R w KQ - 0 1",        // O-O-O+
      "8/8/8/8/8/8/8/k3K2R w K - 0 1",           // O-O+ along the first rank
      "4k3/8/8/8/8/8/8/4K2R w KQ - 0 1",         // no rook on a1
  };
  for (const char* fen : fens) {
    const Trovik::RecordBoard b = replay_of(fen);
    StateInfo st;
    Position pos;
    pos.set(b.board, b.sideToMove, b.castlingRights, b.epSquare, &st);
    std::vector<Move> moves;
    for (const ExtMove& m : MoveList<LEGAL>(pos))
      moves.push_back(m);
    for (Square rook : {SQ_H1, SQ_A1})
      moves.push_back(make<CASTLING>(relative_square(b.sideToMove, SQ_E1), relative_square(b.sideToMove, rook)));
    for (Square from = SQ_A1; from <= SQ_H8; ++from)
      for (Square to = SQ_A1; to <= SQ_H8; ++to)
        if (from != to)
          moves.push_back(make_move(from, to));
    for (Move m : moves) {
      Trovik::NextMoveTally tally;
      Trovik::tally_next_move(tally, b, m, Trovik::DRAWN, 0);
      EXPECT_EQ(tally.moves.back().move, full_board_text(b, m)) << fen << " " << UCI::move(m, false);
    }
  }
}

// The texts the explorer writes are those of the full board, for every legal move and for
// random move codes, in the positions of real games and in boards that random codes made
// of them (pawns on the last rank, a king taken, a side in check that is not to move), and
// for both castling codes in every one of these positions.
TEST(NextMoves, MoveTextsAreThoseOfTheFullBoard) {
  std::string pgn = dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn");
  if (SharedData::missing("pgn/pgnmentor_Fischer.pgn").empty()) {
    const std::string fischer = dbtest::read_file(SharedData::path("pgn/pgnmentor_Fischer.pgn"));
    pgn += "\n" + fischer.substr(0, fischer.find("\n[Event", 100000));  // a hundred games or so
  }
  const std::vector<std::uint16_t> w = dbtest::to_words(dbtest::make_bytes(pgn));
  std::uint64_t seed = 7;
  auto random_word = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return Move(seed >> 48 ? seed >> 48 : 1);
  };
  std::size_t compared = 0;
  auto compare = [&](const Trovik::RecordBoard& b, Move m) {
    Trovik::NextMoveTally tally;
    Trovik::tally_next_move(tally, b, m, Trovik::DRAWN, 0);
    ASSERT_EQ(tally.moves.back().move, full_board_text(b, m)) << UCI::move(m, false);
    ++compared;
  };
  auto every_move = [&](const Trovik::RecordBoard& b) {
    StateInfo st;
    Position pos;
    pos.set(b.board, b.sideToMove, b.castlingRights, b.epSquare, &st);
    if (position_fault(pos).empty())
      for (const ExtMove& m : MoveList<LEGAL>(pos))
        compare(b, m);
    for (int i = 0; i < 8; ++i)
      compare(b, random_word());
    // Castling codes also where castling is not legal (in check, through check, blocked).
    for (Square rook : {SQ_H1, SQ_A1})
      compare(b, make<CASTLING>(relative_square(b.sideToMove, SQ_E1), relative_square(b.sideToMove, rook)));
  };
  for (std::size_t r = 0; r + 5 < w.size();) {
    Trovik::RecordBoard board;
    board.reset();
    std::size_t p = r + 5;
    for (; p < w.size() && w[p]; ++p) {
      every_move(board);
      Trovik::RecordBoard odd = board;
      odd.play(random_word());
      every_move(odd);
      board.play(Move(w[p]));
    }
    r = p + 1;
  }
  EXPECT_GT(compared, 1000u);
}

TEST(NextMoves, RefusesAValueThatIsNotTrueOrFalse) {
  dbtest::Folder f;
  f.put("games.pgn", dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn"));
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
  const dbtest::Run r = dbtest::run_program(f, R"(trovik games.trovik '{"pass": true, "next-moves": "yes"}')");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Invalid query: \"next-moves\" needs true or false, not \"yes\"\n");
}

}  // namespace
