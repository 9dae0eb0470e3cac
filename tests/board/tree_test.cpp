// Walks whole move trees of positions rich in castling, en passant,
// promotions and pins, and checks at every node that
// - undoing a move (and a null move) restores every field exactly,
// - the incremental keys, material, score and check information equal a
//   recomputation from scratch,
// - gives_check agrees with the checkers found after the move,
// - key_after is exact for plain moves,
// - the generation kinds agree with each other and with pseudo_legal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>

#include "board/movegen.h"
#include "state_text.h"

namespace {

bool sanitized() { return std::getenv("VELTRANE_SANITIZE") != nullptr; }

struct TreeCase {
  const char* fen;
  bool chess960;
  int depth;
};

const TreeCase Trees[] = {
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 3},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, 4},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", false, 3},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, 3},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", false, 4},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 9", true, 3},
    {"2rkr3/5PP1/8/5Q2/5q2/8/5pp1/2RKR3 w CEce - 0 1", true, 3},
    {"rk2r3/pp6/8/8/8/8/6PP/4RKR1 w Ga - 0 1", true, 3},
};

// Set of the moves in a list.
template <GenType T> std::set<int> move_set(const Position& pos) {
  std::set<int> s;
  for (const ExtMove& m : MoveList<T>(pos)) s.insert(m.move);
  return s;
}

// The legal members of a pseudo-legal set.
std::set<int> legal_only(const Position& pos, const std::set<int>& moves) {
  std::set<int> s;
  for (int m : moves)
    if (pos.legal(Move(m))) s.insert(m);
  return s;
}

// Checks that the generation kinds partition and filter the legal moves consistently.
void check_generation(const Position& pos) {
  const std::set<int> legal = move_set<LEGAL>(pos);
  if (pos.checkers()) {
    EXPECT_EQ(legal_only(pos, move_set<EVASIONS>(pos)), legal) << pos.fen();
    return;
  }
  EXPECT_EQ(legal_only(pos, move_set<NON_EVASIONS>(pos)), legal) << pos.fen();

  std::set<int> split = move_set<CAPTURES>(pos);
  for (int m : move_set<QUIETS>(pos)) split.insert(m);
  EXPECT_EQ(split, move_set<NON_EVASIONS>(pos)) << pos.fen();

  // QUIET_CHECKS: exactly the checking non-captures, plus checking knight promotions.
  std::set<int> expected;
  for (int m : legal) {
    const Move mv = Move(m);
    if (!pos.gives_check(mv) || pos.capture(mv)) continue;
    if (type_of(mv) != PROMOTION || (promotion_type(mv) == KNIGHT &&
                                     (StepAttacksBB[W_KNIGHT][to_sq(mv)] & pos.square(~pos.side_to_move(), KING))))
      expected.insert(m);
  }
  for (int m : legal_only(pos, move_set<QUIET_CHECKS>(pos)))
    if (type_of(Move(m)) == PROMOTION && pos.capture(Move(m))) expected.insert(m);
  EXPECT_EQ(legal_only(pos, move_set<QUIET_CHECKS>(pos)), expected) << pos.fen();
}

// pseudo_legal + legal accepts exactly the legal moves among all plain codes.
void check_pseudo_legal(const Position& pos) {
  const MoveList<LEGAL> legal(pos);
  for (int code = 0; code < 4096; ++code) {
    const Move m = Move(code);
    const bool accepted = pos.pseudo_legal(m) && pos.legal(m);
    ASSERT_EQ(accepted, legal.contains(m)) << pos.fen() << " code " << code;
    ASSERT_FALSE(pos.pseudo_legal(Move(code | (1 << 12))));
  }
  for (const ExtMove& m : legal) ASSERT_TRUE(pos.pseudo_legal(m)) << pos.fen() << " move " << m.move;
}

// Walks the tree below pos, checking every node; stops at the first failure.
void walk(Position& pos, int depth) {
  if (depth <= 0) return;
  check_generation(pos);
  if (depth >= 2 && !sanitized()) check_pseudo_legal(pos);

  const std::string before = state_text(pos);
  StateInfo st;

  if (!pos.checkers()) {
    pos.do_null_move(st);
    ASSERT_EQ(state_text(pos), fresh_state_text(pos)) << "after null move from " << pos.fen();
    pos.undo_null_move();
    ASSERT_EQ(state_text(pos), before);
  }

  for (const ExtMove& m : MoveList<LEGAL>(pos)) {
    const bool givesCheck = pos.gives_check(m);
    const Key keyAfter = pos.key_after(m);
    const bool plain = type_of(m.move) == NORMAL && pos.ep_square() == SQ_NONE &&
                       type_of(pos.moved_piece(m)) != PAWN && !pos.can_castle(ANY_CASTLING);
    const std::string fen = pos.fen();

    pos.do_move(m, st, givesCheck);
    ASSERT_EQ(state_text(pos), fresh_state_text(pos)) << fen << " move " << m.move;
    ASSERT_EQ(givesCheck, pos.checkers() != 0) << fen << " move " << m.move;
    if (plain) {
      ASSERT_EQ(keyAfter, pos.key()) << fen << " move " << m.move;
    }

    walk(pos, depth - 1);
    pos.undo_move(m);
    ASSERT_EQ(state_text(pos), before) << fen << " undo " << m.move;
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Test names show the FEN.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.fen; }

class TreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeTest, EveryNodeIsConsistent) {
  const TreeCase& c = GetParam();
  Position pos;
  StateInfo st;
  pos.set(c.fen, c.chess960, &st, nullptr);
  walk(pos, sanitized() ? std::min(c.depth, 2) : c.depth);
}

INSTANTIATE_TEST_SUITE_P(Positions, TreeTest, ::testing::ValuesIn(Trees));

}  // namespace
