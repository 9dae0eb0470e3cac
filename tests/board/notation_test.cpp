// SAN as the board writes it: fixed cases for each kind of move and mark, and a round
// trip through the database's SAN decoder for every legal move of the shared perft
// positions (and of their children in the smaller suites).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "database/pgn/san.h"
#include "shared_data.h"

namespace {

// The legal move of pos with the given coordinate text.
Move legal_move(const Position& pos, std::string text) {
  const Move m = UCI::to_move(pos, text);
  EXPECT_NE(m, MOVE_NONE) << text << " in " << pos.fen();
  return m;
}

TEST(SanWriter, EveryKindOfMoveAndMark) {
  struct Case {
    const char* fen;
    const char* move;
    const char* san;
    bool chess960;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", "Nf3", false},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4", "e4", false},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "e4d5", "exd5", false},
      {"rnbqkbnr/ppp2ppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", "e5d6", "exd6", false},
      // Two knights reach d2: the file tells them apart; on one file the rank does.
      {"4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "b1d2", "Nbd2", false},
      {"4k3/8/8/N7/8/8/8/N3K3 w - - 0 1", "a1b3", "N1b3", false},
      // Three queens reach d4 (a rival on the same file and on the same rank): the square.
      {"4k3/8/8/8/1Q6/8/8/1Q1Q2K1 w - - 0 1", "b1d3", "Qbd3", false},
      {"7k/8/8/8/Q1Q5/8/Q7/6K1 w - - 0 1", "a4b3", "Qa4b3", false},
      // A pinned rook cannot go to the square, so it needs no telling apart.
      {"4r1k1/8/8/8/R3R3/8/4K3/8 w - - 0 1", "a4c4", "Rc4", false},
      {"6k1/8/8/8/R3R3/8/4K3/8 w - - 0 1", "a4c4", "Rac4", false},
      {"8/1P3k2/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", "b8=Q", false},
      {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8n", "bxa8=N", false},
      {"5k2/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8r", "b8=R+", false},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", "O-O", false},
      {"5k2/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", "O-O+", false},
      {"3k4/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", "O-O-O+", false},
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4", "Qh4#", false},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8#", false},
      // Chess960: castling is written as in standard chess, whichever squares it uses.
      {"4k3/8/8/8/8/8/8/1R2K1R1 w GB - 0 1", "e1g1", "O-O", true},
      {"4k3/8/8/8/8/8/8/1R2K1R1 w GB - 0 1", "e1b1", "O-O-O", true},
  };
  for (const Case& c : cases) {
    StateInfo st;
    Position pos;
    pos.set(c.fen, c.chess960, &st, nullptr);
    const std::string before = pos.fen();
    EXPECT_EQ(SAN::move(pos, legal_move(pos, c.move)), c.san) << c.fen << " " << c.move;
    EXPECT_EQ(pos.fen(), before);
  }
}

// The positions of a shared perft file ("FEN ;D1 ..." lines or "epd FEN" lines).
std::vector<std::string> suite_fens(const std::string& path) {
  std::vector<std::string> fens;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 4, "epd ") == 0)
      fens.push_back(line.substr(4));
    else if (!line.empty() && line[0] != '#' && line.find(';') != std::string::npos)
      fens.push_back(line.substr(0, line.find(';')));
  return fens;
}

// Writes every legal move of pos and reads it back: the decoder must take each text at
// its first, exact reading, and no two moves may share a text. The decoder gets the word
// as the PGN scanner hands it over, without the check mark (a word separator there).
void round_trip(Position& pos, const std::string& where) {
  std::set<std::string> texts;
  for (const ExtMove& m : MoveList<LEGAL>(pos)) {
    const std::string san = SAN::move(pos, m);
    std::size_t corrected = 0;
    const std::string word = san.substr(0, san.find_first_of("+#"));
    EXPECT_EQ(Trovik::Pgn::san_to_move(pos, word.c_str(), word.size(), word.c_str() + word.size() + 1, corrected),
              m.move)
        << where << " " << san;
    EXPECT_EQ(corrected, 0u) << where << " " << san;
    EXPECT_TRUE(texts.insert(san).second) << where << " two moves written " << san;
  }
}

TEST(SanWriter, RoundTripThroughTheDecoderOnThePerftSuites) {
  struct Suite {
    std::string path;
    bool chess960;
    bool children;  // also every position one move away
  };
  std::vector<Suite> suites = {{std::string(VELTRANE_TEST_DATA) + "/board/perft.epd", false, true},
                               {std::string(VELTRANE_TEST_DATA) + "/board/perft960.epd", true, true}};
  // The larger shared suites where they are at hand.
  for (const auto& [file, chess960] : {std::pair("perft/pychess_perftsuite2.epd", false),
                                       std::pair("perft/python-chess_tricky.perft", false),
                                       std::pair("perft/python-chess_random.perft", false),
                                       std::pair("perft960/python-chess_chess960.perft", true)})
    if (SharedData::missing(std::string("epd/") + file).empty())
      suites.push_back({SharedData::path(std::string("epd/") + file), chess960, false});
  for (const Suite& s : suites) {
    const std::vector<std::string> fens = suite_fens(s.path);
    ASSERT_FALSE(fens.empty()) << s.path;
    for (const std::string& fen : fens) {
      StateInfo st, child;
      Position pos;
      pos.set(fen, s.chess960, &st, nullptr);
      round_trip(pos, fen);
      if (!s.children) continue;
      for (const ExtMove& m : MoveList<LEGAL>(pos)) {
        pos.do_move(m, child, pos.gives_check(m));
        round_trip(pos, fen + " after " + UCI::move(m, s.chess960));
        pos.undo_move(m);
      }
    }
  }
}

}  // namespace
