// Making moves and the rule tests: keys after special moves, legality of
// pinned pieces and en passant, pseudo_legal on odd codes, the exchange
// threshold test and the draw rules.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "state_text.h"

namespace {

// A position plus the records of the moves made on it.
struct Game {
  TestPosition start;
  std::deque<StateInfo> states;
  explicit Game(const std::string& fen, bool chess960 = false) : start(fen, chess960) {}
  Position& pos() { return start.pos; }

  // Makes the moves of a space-separated list; fails the test on an unknown move.
  void play(const std::string& moves) {
    std::istringstream ss(moves);
    for (std::string text; ss >> text;) {
      const Move m = find_move(pos(), text);
      ASSERT_NE(m, MOVE_NONE) << text << " in " << pos().fen();
      states.emplace_back();
      pos().do_move(m, states.back(), pos().gives_check(m));
    }
  }
};

const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(DoMove, KeysOfPawnMovesAndEnPassant) {
  Game g(StartFen);
  const Key start = g.pos().key();
  g.play("e2e4");
  EXPECT_EQ(g.pos().ep_square(), SQ_NONE);
  EXPECT_EQ(g.pos().key(), start ^ Zobrist::side ^ Zobrist::psq[W_PAWN][SQ_E2] ^ Zobrist::psq[W_PAWN][SQ_E4]);

  g.play("d7d5 e4e5 f7f5");
  EXPECT_EQ(g.pos().ep_square(), SQ_F6);
  const Key withEp = g.pos().key();
  EXPECT_EQ(withEp, TestPosition(g.pos().fen()).pos.key());
  EXPECT_NE(g.pos().fen().find(" f6 "), std::string::npos);

  g.play("g1f3");
  EXPECT_EQ(g.pos().ep_square(), SQ_NONE);
  EXPECT_EQ(g.pos().key(), withEp ^ Zobrist::side ^ Zobrist::enpassant[FILE_F] ^
                               Zobrist::psq[W_KNIGHT][SQ_G1] ^ Zobrist::psq[W_KNIGHT][SQ_F3]);
}

TEST(DoMove, CastlingRightsAndChess960Castling) {
  Game g("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const Key before = g.pos().key();
  g.play("h1h8");  // rook takes rook: both king-side rights go
  EXPECT_EQ(g.pos().can_castle(ANY_CASTLING), WHITE_OOO | BLACK_OOO);
  EXPECT_EQ(g.pos().key(), before ^ Zobrist::side ^ Zobrist::psq[W_ROOK][SQ_H1] ^ Zobrist::psq[W_ROOK][SQ_H8] ^
                               Zobrist::psq[B_ROOK][SQ_H8] ^ Zobrist::castling[WHITE_OO | BLACK_OO]);

  // King f1, rook g1: the pieces swap places.
  Game c("4k3/8/8/8/8/8/8/5KR1 w G - 0 1", true);
  const std::string text = state_text(c.pos());
  c.play("f1g1");
  EXPECT_EQ(c.pos().piece_on(SQ_G1), W_KING);
  EXPECT_EQ(c.pos().piece_on(SQ_F1), W_ROOK);
  EXPECT_EQ(state_text(c.pos()), fresh_state_text(c.pos()));
  c.pos().undo_move(make<CASTLING>(SQ_F1, SQ_G1));
  EXPECT_EQ(state_text(c.pos()), text);
}

TEST(DoMove, PromotionWithCapture) {
  Game g("1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
  const Key material = g.pos().material_key(), pawns = g.pos().pawn_key();
  g.play("a7b8q");
  EXPECT_EQ(g.pos().material_key(), material ^ Zobrist::psq[B_ROOK][0] ^ Zobrist::psq[W_PAWN][0] ^
                                        Zobrist::psq[W_QUEEN][0]);
  EXPECT_EQ(g.pos().pawn_key(), pawns ^ Zobrist::psq[W_PAWN][SQ_A7]);
  EXPECT_EQ(g.pos().non_pawn_material(WHITE), QueenValueMg);
  EXPECT_EQ(g.pos().non_pawn_material(BLACK), VALUE_ZERO);
  EXPECT_EQ(g.pos().rule50_count(), 0);
}

TEST(DoMove, NullMoveDropsEnPassant) {
  Game g("4k3/8/8/8/3pP3/8/8/4K3 b - e3 5 1");
  StateInfo st;
  const Key key = g.pos().key();
  g.pos().do_null_move(st);
  EXPECT_EQ(g.pos().ep_square(), SQ_NONE);
  EXPECT_EQ(g.pos().rule50_count(), 6);
  EXPECT_EQ(g.pos().key(), key ^ Zobrist::side ^ Zobrist::enpassant[FILE_E]);
  g.pos().undo_null_move();
  EXPECT_EQ(g.pos().key(), key);
}

TEST(Legal, PinsAndEnPassant) {
  const struct {
    const char* fen;
    const char* move;
    bool legal;
  } cases[] = {
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", false},  // pinned knight
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e5", true},   // along the pin
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e7", true},   // takes the pinner
      {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2d2", false},
      {"4k3/8/8/KPp4r/8/8/8/8 w - c6 0 1", "b5c6", false},    // en passant opens the rank
      {"4k3/8/8/1Pp5/8/8/8/K7 w - c6 0 1", "b5c6", true},
  };
  for (const auto& c : cases) {
    const TestPosition t(c.fen);
    const Square from = make_square(File(c.move[0] - 'a'), Rank(c.move[1] - '1'));
    const Square to = make_square(File(c.move[2] - 'a'), Rank(c.move[3] - '1'));
    const bool ep = type_of(t.pos.piece_on(from)) == PAWN && t.pos.empty(to) && file_of(from) != file_of(to);
    const Move m = ep ? make<ENPASSANT>(from, to) : make_move(from, to);
    ASSERT_TRUE(MoveList<NON_EVASIONS>(t.pos).contains(m)) << c.fen << " " << c.move;
    EXPECT_EQ(t.pos.legal(m), c.legal) << c.fen << " " << c.move;
  }
}

TEST(PseudoLegal, OddCodes) {
  for (const char* fen : {StartFen, "4k3/8/8/8/8/8/8/R3K3 b - - 0 1", "k7/8/8/8/8/8/8/R6K w - - 0 1"}) {
    const TestPosition t(fen);
    EXPECT_FALSE(t.pos.pseudo_legal(MOVE_NONE)) << fen;
    EXPECT_FALSE(t.pos.pseudo_legal(MOVE_NULL)) << fen;
  }
  const TestPosition start(StartFen);
  EXPECT_TRUE(start.pos.pseudo_legal(make_move(SQ_E2, SQ_E4)));
  EXPECT_FALSE(start.pos.pseudo_legal(Move(make_move(SQ_E2, SQ_E4) | (3 << 12))));
  EXPECT_FALSE(start.pos.pseudo_legal(make_move(SQ_E7, SQ_E5)));  // not the side to move
  EXPECT_FALSE(start.pos.pseudo_legal(make_move(SQ_E2, SQ_E5)));
  EXPECT_FALSE(start.pos.pseudo_legal(make<CASTLING>(SQ_E1, SQ_H1)));

  // In check from e8, the king may not step back along the checking line.
  const TestPosition check("4r1k1/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_FALSE(check.pos.pseudo_legal(make_move(SQ_E1, SQ_E2)));
  EXPECT_TRUE(check.pos.pseudo_legal(make_move(SQ_E1, SQ_D2)));
}

TEST(SeeGe, Thresholds) {
  const struct {
    const char* fen;
    const char* move;
    int threshold;
    bool result;
  } cases[] = {
      {"4k3/8/2n5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0, true},      // pawn takes defended knight
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 0, false},      // queen takes pawn defended by pawn
      {"8/8/8/6k1/8/6K1/8/7R w - - 0 1", "h1h4", 0, true},           // only their king attacks, we defend
      {"8/8/6k1/8/8/8/8/K6R w - - 0 1", "h1h5", 0, false},           // undefended, their king takes
      {"4k3/8/5n2/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", KnightValueMg - PawnValueMg, true},
      {"4k3/8/5n2/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", KnightValueMg - PawnValueMg + 1, false},
      {"3rk3/8/8/3r4/8/3R4/3R4/4K3 w - - 0 1", "d3d5", RookValueMg, true},  // x-ray behind d3
      {"3rk3/8/8/3r4/8/3R4/3R4/4K3 w - - 0 1", "d3d5", RookValueMg + 1, false},
      {"3rk3/8/8/3r4/8/3R4/8/4K3 w - - 0 1", "d3d5", 0, true},
      {"3rk3/8/8/3r4/8/3R4/8/4K3 w - - 0 1", "d3d5", 1, false},
      {"4k3/4r3/8/8/4p3/5N2/8/4K3 w - - 0 1", "f3e5", -KnightValueMg, true},   // quiet move, lost
      {"4k3/4r3/8/8/4p3/5N2/8/4K3 w - - 0 1", "f3e5", -KnightValueMg + 1, false},
      {"7k/8/5n2/3p4/4P3/8/1B6/4K3 w - - 0 1", "e4d5", PawnValueMg, true},  // the recapturer is pinned
      {"7k/8/5n2/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", PawnValueMg, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", 0, true},      // castling
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", 1, false},
  };
  for (const auto& c : cases) {
    const TestPosition t(c.fen);
    const Move m = find_move(t.pos, c.move);
    ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
    EXPECT_EQ(t.pos.see_ge(m, Value(c.threshold)), c.result) << c.fen << " " << c.move << " " << c.threshold;
  }
}

TEST(IsDraw, FiftyMoveRuleAndRepetition) {
  EXPECT_TRUE(TestPosition("4k3/8/8/8/8/8/8/4K2R w - - 100 80").pos.is_draw());
  EXPECT_FALSE(TestPosition("4k3/8/8/8/8/8/8/4K2R w - - 99 80").pos.is_draw());
  // Mated on the hundredth half-move: not a draw. In check with a way out: a draw.
  EXPECT_FALSE(TestPosition("R5k1/5ppp/8/8/8/8/8/6K1 b - - 100 80").pos.is_draw());
  EXPECT_TRUE(TestPosition("R5k1/5pp1/8/8/8/8/8/6K1 b - - 100 80").pos.is_draw());

  Game g(StartFen);
  g.play("g1f3 g8f6 f3g1");
  EXPECT_FALSE(g.pos().is_draw());
  g.play("f6g8");
  EXPECT_TRUE(g.pos().is_draw());

  // A null move ends the walk: the start position again, four plies later.
  Game n(StartFen);
  const Key start = n.pos().key();
  n.play("g1f3");
  n.states.emplace_back();
  n.pos().do_null_move(n.states.back());
  n.play("f3g1");
  n.states.emplace_back();
  n.pos().do_null_move(n.states.back());
  EXPECT_EQ(n.pos().key(), start);
  EXPECT_FALSE(n.pos().is_draw());
  n.play("g1f3 g8f6 f3g1 f6g8");
  EXPECT_TRUE(n.pos().is_draw());
}

}  // namespace
