// Position set-up and text: the Zobrist generator, FEN reading and writing
// (en passant, castling letters, counters), material codes, flip and the
// board diagram.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "board/prng.h"
#include "shared_data.h"
#include "state_text.h"

namespace {

const std::string StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(Zobrist, KeysComeFromTheSeededGenerator) {
  PRNG rng(1070372);
  for (Square s = SQ_A1; s <= SQ_H8; ++s) ASSERT_EQ(rng.rand<Key>(), Zobrist::psq[W_PAWN][s]);
  EXPECT_EQ(rng.state(), 0x56549B23849BBB55ULL);

  for (Square s = SQ_A1; s <= SQ_H8; ++s)
    EXPECT_EQ(Zobrist::psq[NO_PIECE][s] | Zobrist::psq[7][s] | Zobrist::psq[8][s] | Zobrist::psq[15][s], 0u);
  EXPECT_EQ(Zobrist::castling[0], 0u);
  EXPECT_EQ(Zobrist::castling[ANY_CASTLING],
            Zobrist::castling[1] ^ Zobrist::castling[2] ^ Zobrist::castling[4] ^ Zobrist::castling[8]);
}

TEST(Zobrist, StartPositionKeys) {
  TestPosition s(StartFen);
  Key k = Zobrist::castling[ANY_CASTLING];
  for (Bitboard b = s.pos.pieces(); b;) {
    const Square sq = pop_lsb(&b);
    k ^= Zobrist::psq[s.pos.piece_on(sq)][sq];
  }
  EXPECT_EQ(s.pos.key(), k);

  // The material key depends on the material only.
  TestPosition other("r1bqkbnr/pppppppp/2n5/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 1 2");
  EXPECT_EQ(s.pos.material_key(), other.pos.material_key());

  TestPosition bare("8/8/8/8/8/8/8/K6k w - - 0 1");
  EXPECT_EQ(bare.pos.pawn_key(), Zobrist::noPawns);
  EXPECT_EQ(bare.pos.fen(), "8/8/8/8/8/8/8/K6k w - - 0 1");
}

TEST(Fen, ReadAndWritten) {
  const struct {
    const char* in;
    bool chess960;
    const char* out;
  } cases[] = {
      {StartFen.c_str(), false, StartFen.c_str()},
      // The en-passant square is kept only when a capture on it is possible.
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", false, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", false, "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"},
      {"4k3/8/8/8/3p4/8/8/4K3 b - e3 0 1", false, "4k3/8/8/8/3p4/8/8/4K3 b - - 0 1"},
      {"4k3/8/8/3pP3/8/8/8/4K3 b - e5 0 1", false, "4k3/8/8/3pP3/8/8/8/4K3 b - - 0 1"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"},
      // File letters give the same rights; Chess960 writes them back as letters.
      {"r3k2r/8/8/8/8/8/8/R3K2R w AHah - 0 1", false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"},
      {"1r2k1r1/8/8/8/8/8/8/1R1K2R1 w KQkq - 3 20", true, "1r2k1r1/8/8/8/8/8/8/1R1K2R1 w GBgb - 3 20"},
      // A 'K' without a rook on the king side, and letters for a missing king or rook, give nothing.
      {"4k3/8/8/8/8/8/8/R3K3 w K - 0 1", false, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/R7 w Q - 0 1", false, "4k3/8/8/8/8/8/8/R7 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w H - 0 1", true, "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      // Missing fields take their defaults; garbage in the placement is skipped.
      {"4k3/8/8/8/8/8/8/4K3", false, "4k3/8/8/8/8/8/8/4K3 b - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w", false, "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4kx3/8/8/8/8/8/8/4K3 w - - 7", false, "4k3/8/8/8/8/8/8/4K3 w - - 7 1"},
  };
  for (const auto& c : cases) {
    TestPosition s(c.in, c.chess960);
    EXPECT_EQ(s.pos.fen(), c.out) << c.in;
    EXPECT_EQ(state_text(s.pos), fresh_state_text(s.pos)) << c.in;
  }

  // Letters and KQkq give the same rights and key.
  EXPECT_EQ(TestPosition("r3k2r/8/8/8/8/8/8/R3K2R w AHah - 0 1").pos.key(),
            TestPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1").pos.key());
}

// A position set from its pieces, side, rights and en-passant square is the one its FEN
// gives: rights without their king and rook on the start squares and an en-passant
// square without a capture on it are dropped, as the FEN reader drops them.
TEST(Fen, PositionFromPiecesIsThatOfItsFen) {
  const struct {
    const char* placement;
    Color side;
    int rights;
    Square ep;
    const char* fen;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", WHITE, ANY_CASTLING, SQ_NONE, StartFen.c_str()},
      {"r3k3/8/8/8/8/8/8/4K2R", WHITE, ANY_CASTLING, SQ_NONE, "r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R2K3R", BLACK, WHITE_OO | BLACK_OOO, SQ_NONE, "r3k2r/8/8/8/8/8/8/R2K3R b q - 0 1"},
      {"4k3/8/8/8/3pP3/8/8/4K3", BLACK, 0, SQ_E3, "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"},
      {"4k3/8/8/8/4P3/8/8/4K3", BLACK, 0, SQ_E3, "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"},
      {"4k3/8/8/3pP3/8/8/8/4K3", WHITE, 0, SQ_D6, "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"},
  };
  for (const auto& c : cases) {
    const TestPosition placed(std::string(c.placement) + " w - - 0 1");
    Piece squares[SQUARE_NB];
    for (Square s = SQ_A1; s <= SQ_H8; ++s)
      squares[s] = placed.pos.piece_on(s);
    StateInfo st;
    Position pos;
    pos.set(squares, c.side, c.rights, c.ep, &st);
    const TestPosition expected(c.fen);
    EXPECT_EQ(pos.fen(), c.fen) << c.placement;
    EXPECT_EQ(state_text(pos), state_text(expected.pos)) << c.placement;
  }
}

TEST(Fen, GamePlyFromTheMoveNumber) {
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 w - - 0 1").pos.game_ply(), 0);
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 b - - 0 1").pos.game_ply(), 1);
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 b - - 0 10").pos.game_ply(), 19);
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 w - - 12 0").pos.game_ply(), 0);
  EXPECT_EQ(TestPosition("4k3/8/8/8/8/8/8/4K3 b - - 12 10").pos.rule50_count(), 12);
}

// A perft suite file and its number of lines.
struct FenSuite {
  const char* path;  // under tests/data, or under ../shared when shared
  bool shared;
  int lines;
};

void PrintTo(const FenSuite& s, std::ostream* os) { *os << s.path; }

class FenFile : public ::testing::TestWithParam<FenSuite> {};

TEST_P(FenFile, SuitePositionsRoundTripAndFlipTwiceIsIdentity) {
  const FenSuite& suite = GetParam();
  if (suite.shared) SKIP_WITHOUT_SHARED(suite.path);
  std::ifstream in(suite.shared ? SharedData::path(suite.path) : std::string(VELTRANE_TEST_DATA) + "/" + suite.path);
  ASSERT_TRUE(in) << suite.path;
  int n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    const std::string fen = line.substr(0, line.find(" ;"));
    TestPosition s(fen);
    EXPECT_EQ(s.pos.fen(), fen);

    const Key key = s.pos.key();
    s.pos.flip();
    EXPECT_EQ(state_text(s.pos), fresh_state_text(s.pos)) << fen;
    s.pos.flip();
    EXPECT_EQ(s.pos.fen(), fen);
    EXPECT_EQ(s.pos.key(), key);
  }
  EXPECT_EQ(n, suite.lines);
}

INSTANTIATE_TEST_SUITE_P(Repo, FenFile, ::testing::Values(FenSuite{"board/perft.epd", false, 7}));
INSTANTIATE_TEST_SUITE_P(Shared, FenFile, ::testing::Values(FenSuite{"epd/perft/pychess_perftsuite.epd", true, 127}));

TEST(Fen, FlipOfTheStartPosition) {
  TestPosition s(StartFen);
  const Key key = s.pos.key();
  s.pos.flip();
  EXPECT_EQ(s.pos.fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(s.pos.game_ply(), 1);
  EXPECT_EQ(s.pos.key(), key ^ Zobrist::side);

  TestPosition ep("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  ep.pos.flip();
  EXPECT_EQ(ep.pos.fen(), "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1");
}

TEST(Fen, MaterialCodes) {
  const struct {
    const char* code;
    Color strong;
    const char* fen;
  } cases[] = {
      {"KRK", BLACK, "Kkr5/8/8/8/8/8/8/8 w - - 0 10"},
      {"KBPKN", WHITE, "knKBP3/8/8/8/8/8/8/8 w - - 0 10"},
      {"KQQQKRRR", WHITE, "krrrKQQQ/8/8/8/8/8/8/8 w - - 0 10"},
  };
  for (const auto& c : cases) {
    Position pos;
    StateInfo st;
    pos.set(c.code, c.strong, &st);
    EXPECT_EQ(pos.fen(), c.fen) << c.code;
  }

  // Same material, same key, wherever the pieces stand.
  Position pos;
  StateInfo st;
  pos.set("KBPKN", WHITE, &st);
  EXPECT_EQ(pos.material_key(), TestPosition("8/8/3k4/2n5/8/3BP3/3K4/8 w - - 0 1").pos.material_key());

  // More material than squares is cut off.
  pos.set("K" + std::string(70, 'Q') + "K", WHITE, &st);
  EXPECT_EQ(pos.count(WHITE, QUEEN), 15);
}

TEST(Diagram, StartPosition) {
  TestPosition s(StartFen);
  std::ostringstream expected, key, actual;
  const char* line = " +---+---+---+---+---+---+---+---+\n";
  expected << "\n" << line;
  for (const char* rank : {"rnbqkbnr", "pppppppp", "        ", "        ", "        ", "        ", "PPPPPPPP", "RNBQKBNR"}) {
    for (int f = 0; f < 8; ++f) expected << " | " << rank[f];
    expected << " |\n" << line;
  }
  key << std::hex << std::uppercase;
  key.width(16);
  key.fill('0');
  key << s.pos.key();
  expected << "\nFen: " << StartFen << "\nKey: " << key.str() << "\nCheckers: ";
  actual << s.pos;
  EXPECT_EQ(actual.str(), expected.str());

  std::ostringstream checked;
  checked << TestPosition("4k3/8/8/8/8/8/8/R3K2q w - - 0 1").pos;
  EXPECT_NE(checked.str().find("\nCheckers: h1 "), std::string::npos);
}

}  // namespace
