// Specialised endgames: the registry, and every evaluation and scaling function
// through positions that reach each of its rules, with White and (on the flipped
// position) Black as the strong side. The functions are reached the way the
// evaluation reaches them, through the material entry.
#include <gtest/gtest.h>

#include <string>

#include "eval/bitbase.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval_env.h"

using EvalTest::Pos;

namespace {

constexpr int Missing = -99999;

// The verdict of the function E for strong side c, as stored in pos's material
// entry; Missing when the entry holds no function of that type and side.
template <EndgameType E>
int verdict(const Position& pos, Color c) {
  const Material::Entry* e = Material::probe(pos);
  if (E < SCALING_FUNCTIONS) {
    const auto* f = dynamic_cast<const Endgame<E>*>(e->evaluationFunction);
    return f && f->strong_side() == c ? int((*e->evaluationFunction)(pos)) : Missing;
  }
  const auto* f = dynamic_cast<const Endgame<E>*>(e->scalingFunction[c]);
  return f && f->strong_side() == c ? int((*e->scalingFunction[c])(pos)) : Missing;
}

struct Case {
  int (*fn)(const Position&, Color);
  const char* fen;  // White is the strong side
  int expected;
};

// Checks a case as given and on the colour-flipped position with Black strong.
void check(const Case& c) {
  Pos p(c.fen);
  EXPECT_EQ(c.fn(p.pos, WHITE), c.expected) << c.fen;
  Pos q(c.fen);
  q.pos.flip();
  EXPECT_EQ(c.fn(q.pos, BLACK), c.expected) << q.pos.fen();
}

TEST(Endgames, RegistryHoldsEachCodeForBothColours) {
  const Endgames endgames;
  const char* values[] = { "KPK", "KNNK", "KBNK", "KRKP", "KRKB", "KRKN", "KQKP", "KQKR" };
  const char* scales[] = { "KNPK", "KNPKB", "KRPKR", "KRPKB", "KBPKB", "KBPKN", "KBPPKB", "KRPPKRP" };
  for (Color c : { WHITE, BLACK }) {
    for (const char* code : values) {
      StateInfo st;
      Position pos;
      const EndgameBase<Value>* f = endgames.probe<Value>(pos.set(code, c, &st).material_key());
      ASSERT_NE(f, nullptr) << code;
      EXPECT_EQ(f->strong_side(), c) << code;
      EXPECT_EQ(endgames.probe<ScaleFactor>(pos.material_key()), nullptr) << code;
    }
    for (const char* code : scales) {
      StateInfo st;
      Position pos;
      const EndgameBase<ScaleFactor>* f = endgames.probe<ScaleFactor>(pos.set(code, c, &st).material_key());
      ASSERT_NE(f, nullptr) << code;
      EXPECT_EQ(f->strong_side(), c) << code;
    }
  }
  StateInfo st;
  Position pos;
  EXPECT_EQ(endgames.probe<Value>(pos.set("KRPKN", WHITE, &st).material_key()), nullptr);
}

TEST(Endgames, EvaluationFunctions) {
  const Case cases[] = {
    { verdict<KNNK>, "4k3/8/8/8/8/8/8/2NNK3 w - - 0 1", 0 },
    // KXK: stalemate of the weak side to move; edge, proximity and the win bonus.
    { verdict<KXK>, "k7/8/1Q6/8/8/8/8/4K3 b - - 0 1", 0 },
    { verdict<KXK>, "k7/8/1Q6/8/8/8/8/4K3 w - - 0 1", 2513 + 100 + 10 + 10000 },
    { verdict<KXK>, "k7/8/8/8/8/8/8/1Q2K3 b - - 0 1", -(2513 + 100 + 10 + 10000) },
    { verdict<KXK>, "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 1652 + 70 + 10 + 10000 },  // bishop pair
    { verdict<KXK>, "4k3/8/8/8/8/4B3/8/2B1K3 w - - 0 1", 1652 + 70 + 10 },         // same colour
    // Three bishops, the first two in the piece list on one colour: still a pair.
    { verdict<KXK>, "4k3/8/8/8/8/8/8/B1B1KB2 w - - 0 1", 2478 + 70 + 10 + 10000 },
    { verdict<KXK>, "4k3/8/8/8/8/8/P7/1NN1K3 w - - 0 1", 1506 + 248 + 70 + 10 },  // knights only
    { verdict<KXK>, "k7/8/8/8/8/3QQQ2/3QQQ2/3QQQK1 w - - 0 1", 31743 },            // capped
    // KBNK: the corner of the bishop's colour.
    { verdict<KBNK>, "k7/8/2K5/8/8/8/8/2B1N3 w - - 0 1", 10000 + 100 + 130 },
    { verdict<KBNK>, "k7/8/2K5/8/8/8/8/4NB2 w - - 0 1", 10000 + 100 + 200 },
    { verdict<KBNK>, "k7/8/2K5/8/8/8/8/4NB2 b - - 0 1", -(10000 + 100 + 200) },
    // KPK: the bitbase decides, on the normalised board.
    { verdict<KPK>, "3k4/8/3K4/3P4/8/8/8/8 w - - 0 1", 10252 },
    { verdict<KPK>, "3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", -10252 },
    { verdict<KPK>, "8/3k4/8/3K4/3P4/8/8/8 w - - 0 1", 0 },
    { verdict<KPK>, "8/3k4/8/3K4/3P4/8/8/8 b - - 0 1", -10251 },
    { verdict<KPK>, "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 10252 },  // mirrored file
    { verdict<KPK>, "k7/8/1K6/P7/8/8/8/8 w - - 0 1", 0 },
    // KRKP: king in front, weak king far, escorted pawn, otherwise the race.
    { verdict<KRKP>, "8/8/8/k7/4p3/8/4K3/R7 w - - 0 1", 1371 - 2 },
    { verdict<KRKP>, "k7/8/8/8/4p3/8/8/K6R w - - 0 1", 1371 - 4 },
    { verdict<KRKP>, "8/8/4K3/8/8/4p3/3k4/7R b - - 0 1", -(80 - 8 * 3) },
    { verdict<KRKP>, "8/8/4K3/8/8/4p3/3k4/7R w - - 0 1", 200 - 8 * (4 - 1 - 2) },
    { verdict<KRKB>, "k7/8/8/8/8/8/b7/4K2R w - - 0 1", 100 },
    { verdict<KRKB>, "8/8/8/3k4/8/8/b7/4K2R b - - 0 1", -20 },
    { verdict<KRKN>, "k7/8/8/8/8/8/8/n3K2R w - - 0 1", 100 + 100 },
    // KQKP: a bishop or rook pawn on the seventh with its king holds.
    { verdict<KQKP>, "8/8/8/4K3/8/8/1kp5/3Q4 w - - 0 1", 80 },
    { verdict<KQKP>, "8/8/8/4K3/8/8/2kp4/7Q w - - 0 1", 80 + 2402 },
    { verdict<KQKP>, "k7/8/8/4K3/8/8/2p5/7Q w - - 0 1", 60 + 2402 },
    { verdict<KQKR>, "k7/8/2K5/8/8/8/8/r2Q4 w - - 0 1", 1279 + 100 + 100 },
  };
  for (const Case& c : cases) check(c);
}

TEST(Endgames, ScalingFunctions) {
  const int None = SCALE_FACTOR_NONE;
  const Case cases[] = {
    // Bishop and pawns: wrong rook pawn, and the blocked knight-file pawns.
    { verdict<KBPsK>, "1k6/8/8/P7/P7/8/8/2B1K3 w - - 0 1", 0 },
    { verdict<KBPsK>, "1k6/8/8/P7/P7/8/8/4KB2 w - - 0 1", None },
    { verdict<KBPsK>, "k7/1p6/1P6/8/8/8/8/2B1K3 w - - 0 1", 0 },
    { verdict<KBPsK>, "8/1p2k3/1P6/8/8/8/8/2B1K3 w - - 0 1", None },
    // Queen against the rook fortress on the third rank.
    { verdict<KQKRPs>, "6k1/6p1/5r2/8/4K3/8/8/Q7 w - - 0 1", 0 },
    { verdict<KQKRPs>, "6k1/6p1/8/5r2/4K3/8/8/Q7 w - - 0 1", None },
    // Rook and pawn against rook, rule by rule.
    { verdict<KRPKR>, "8/3k4/7r/3P4/3K4/8/8/R7 w - - 0 1", 0 },
    { verdict<KRPKR>, "3k4/8/3P4/3K4/8/8/8/R6r w - - 0 1", 0 },
    { verdict<KRPKR>, "3k4/3P4/8/5K2/8/8/8/R6r w - - 0 1", 0 },
    { verdict<KRPKR>, "R7/P5k1/8/8/8/8/r7/4K3 w - - 0 1", 0 },
    { verdict<KRPKR>, "R7/P5k1/1K6/8/8/8/r7/8 w - - 0 1", 0 },
    { verdict<KRPKR>, "R7/P5k1/1K6/8/r7/8/8/8 w - - 0 1", None },
    { verdict<KRPKR>, "7r/8/8/2k5/2P5/8/6K1/R7 w - - 0 1", 0 },
    { verdict<KRPKR>, "8/2KP4/8/7k/8/8/8/3R3r w - - 0 1", 128 - 2 },
    { verdict<KRPKR>, "r7/8/4K3/3P4/8/8/7k/3R4 w - - 0 1", 128 - 24 - 4 },
    { verdict<KRPKR>, "7r/4K3/8/3P4/8/8/2k5/3R4 w - - 0 1", 128 - 24 - 2 },  // king near the rook
    { verdict<KRPKR>, "7r/8/2k5/8/8/2P5/8/R3K3 w - - 0 1", 10 },
    { verdict<KRPKR>, "r7/8/5k2/8/8/5P2/8/3K3R w - - 0 1", 10 },  // mirrored file
    { verdict<KRPKR>, "7r/8/3k4/8/8/2P5/8/R3K3 w - - 0 1", 24 - 2 * 5 },
    { verdict<KRPKR>, "7r/8/8/8/3P4/8/k7/4K2R w - - 0 1", None },
    // Rook and rook pawn against bishop.
    { verdict<KRPKB>, "1k6/8/8/P7/8/8/8/2b1K2R w - - 0 1", 24 },
    { verdict<KRPKB>, "8/8/8/P7/7k/8/1R6/2b1K3 w - - 0 1", 48 },
    { verdict<KRPKB>, "k7/8/K7/P7/8/8/1R6/2b5 w - - 0 1", 48 },
    { verdict<KRPKB>, "1k6/8/P7/2b5/8/8/1R6/4K3 w - - 0 1", 8 },
    { verdict<KRPKB>, "1k6/8/8/8/P7/8/1R6/2b1K3 w - - 0 1", None },
    { verdict<KRPKB>, "1k6/8/8/3P4/8/8/8/2b1K2R w - - 0 1", None },
    // Rook and two pawns against rook and pawn.
    { verdict<KRPPKRP>, "7r/6k1/6p1/6P1/5P2/8/8/R3K3 w - - 0 1", 21 },
    { verdict<KRPPKRP>, "4k2r/8/6p1/6P1/5P2/8/8/R3K3 w - - 0 1", None },
    { verdict<KRPPKRP>, "7r/6k1/7p/8/PP6/8/8/R3K3 w - - 0 1", None },  // passed pawns
    // Pawns against a bare king: rook pawns with the king in front.
    { verdict<KPsK>, "8/k7/8/8/8/P7/P7/4K3 w - - 0 1", 0 },
    { verdict<KPsK>, "8/2k5/8/8/8/P7/P7/4K3 w - - 0 1", None },
    { verdict<KPsK>, "8/k7/8/8/8/P7/1P6/4K3 w - - 0 1", None },
    { verdict<KPsK>, "8/8/8/P7/k7/8/P7/4K3 w - - 0 1", None },
    // Bishop and pawn against bishop.
    { verdict<KBPKB>, "8/8/3k4/4b3/3P4/8/8/2B1K3 w - - 0 1", 0 },
    { verdict<KBPKB>, "3k4/8/8/4b3/3P4/8/8/2B1K3 w - - 0 1", None },
    { verdict<KBPKB>, "7k/8/8/3P1b2/8/8/8/2B1K3 w - - 0 1", 0 },
    { verdict<KBPKB>, "3k4/8/3P4/8/8/8/6b1/2B1K3 w - - 0 1", 0 },
    { verdict<KBPKB>, "7k/8/3P4/8/8/7b/8/2B1K3 w - - 0 1", 0 },
    { verdict<KBPKB>, "4b2k/8/3P4/8/8/8/8/2B1K3 w - - 0 1", None },
    // Bishop and two pawns against a bishop of the other colour.
    { verdict<KBPPKB>, "8/3k4/8/3P4/3P4/7b/8/2B1K3 w - - 0 1", 0 },
    { verdict<KBPPKB>, "7k/8/8/3P4/3P4/7b/8/2B1K3 w - - 0 1", None },
    { verdict<KBPPKB>, "8/8/3k4/3P4/8/b3P3/8/4KB2 w - - 0 1", 0 },  // pawns two ranks apart
    { verdict<KBPPKB>, "8/6b1/3k4/3P4/4P3/8/8/4KB2 w - - 0 1", 0 },
    { verdict<KBPPKB>, "1b6/8/8/3Pk3/4P3/8/8/4KB2 w - - 0 1", 0 },
    { verdict<KBPPKB>, "1b5k/8/8/3P4/4P3/8/8/4KB2 w - - 0 1", None },
    { verdict<KBPPKB>, "8/3k4/8/8/1P1P4/7b/8/2B1K3 w - - 0 1", None },
    { verdict<KBPPKB>, "8/3k4/8/3P4/3P4/6b1/8/2B1K3 w - - 0 1", None },  // same colours
    // Bishop and pawn against knight.
    { verdict<KBPKN>, "8/8/3k4/8/3P4/8/8/2B1K1n1 w - - 0 1", 0 },
    { verdict<KBPKN>, "3k4/8/8/8/3P4/8/8/2B1K1n1 w - - 0 1", None },
    // Knight and rook pawn on the seventh.
    { verdict<KNPK>, "1k6/P7/8/8/8/8/8/4K1N1 w - - 0 1", 0 },
    { verdict<KNPK>, "6k1/7P/8/8/8/8/8/1N2K3 w - - 0 1", 0 },
    { verdict<KNPK>, "3k4/P7/8/8/8/8/8/4K1N1 w - - 0 1", None },
    // Knight and pawn against a bishop controlling the path.
    { verdict<KNPKB>, "7k/8/8/1b1P4/8/8/8/4K1N1 w - - 0 1", 4 },
    { verdict<KNPKB>, "7k/8/8/3P4/8/8/8/b3K1N1 w - - 0 1", None },
    // Pawn against pawn: far advanced pawns keep the evaluation, others ask the bitbase.
    { verdict<KPKP>, "3k4/8/3K4/3P4/8/7p/8/8 w - - 0 1", None },
    { verdict<KPKP>, "k7/8/1K6/P7/8/8/7p/8 w - - 0 1", 0 },
    { verdict<KPKP>, "8/3k4/7p/3K4/3P4/8/8/8 w - - 0 1", 0 },
    { verdict<KPKP>, "8/3k4/7p/3K4/3P4/8/8/8 b - - 0 1", None },
  };
  for (const Case& c : cases) check(c);
}

// A board of 64 characters (a8 first) with the three pieces, as a FEN.
std::string kpk_fen(Square wk, Square wp, Square bk, Color stm) {
  std::string board(64, '1');
  board[int(wk) ^ 56] = 'K';
  board[int(wp) ^ 56] = 'P';
  board[int(bk) ^ 56] = 'k';
  std::string fen;
  for (int r = 0; r < 8; ++r) fen += board.substr(8 * r, 8) + (r < 7 ? "/" : "");
  return fen + (stm == WHITE ? " w - - 0 1" : " b - - 0 1");
}

TEST(Endgames, KPKAgreesWithTheBitbaseOnEveryPawnFile) {
  // For pawns on the king side the verdict must be the bitbase's answer for the
  // file-mirrored position, for both strong colours.
  const int step = std::getenv("VELTRANE_SANITIZE") ? 7 : 1;
  int checked = 0;
  for (Square wp = SQ_A2; wp <= SQ_H7; ++wp)
    for (Square wk = SQ_A1; wk <= SQ_H8; ++wk)
      for (int b = wk % step; b < SQUARE_NB; b += step) {
        const Square bk = Square(b);
        if (wk == wp || bk == wp || wk == bk || distance(wk, bk) <= 1) continue;
        for (Color stm : { WHITE, BLACK }) {
          // Skip positions where the side not to move is in check by the pawn.
          if (stm == WHITE && (StepAttacksBB[W_PAWN][wp] & bk)) continue;
          const int mirror = file_of(wp) >= FILE_E ? 7 : 0;
          const bool win = Bitbases::probe(Square(int(wk) ^ mirror), Square(int(wp) ^ mirror),
                                           Square(int(bk) ^ mirror), stm);
          Pos p(kpk_fen(wk, wp, bk, stm));
          const int v = verdict<KPK>(p.pos, WHITE);
          ASSERT_EQ(v != 0, win) << p.pos.fen();
          if (win) { ASSERT_EQ(std::abs(v), 10248 + int(rank_of(wp))) << p.pos.fen(); }
          p.pos.flip();
          ASSERT_EQ(verdict<KPK>(p.pos, BLACK), v) << p.pos.fen();
          ++checked;
        }
      }
  EXPECT_GT(checked, 10000);
}

}  // namespace
