// Material probe: game phase, imbalance, default scale factors and the choice of
// specialised evaluation and scaling functions for both colours.
#include <gtest/gtest.h>

#include "eval/material.h"
#include "eval_env.h"

using EvalTest::Pos;

namespace {

// True when the function object f is an Endgame of type E with the given strong side.
template <EndgameType E, typename T>
bool is(const EndgameBase<T>* f, Color strong) {
  return dynamic_cast<const Endgame<E>*>(f) != nullptr && f->strong_side() == strong;
}

Material::Entry* probe(const std::string& fen) {
  Pos p(fen);
  return Material::probe(p.pos);
}

TEST(Material, PhaseAndImbalanceOfKnownConfigurations) {
  struct Case { const char* fen; int value; int phase; };
  const Case cases[] = {
    { "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 128 },
    { "rn1qkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 184, 128 },  // black bishop gone
    { "r2qk3/8/8/8/8/8/8/R2QK3 w - - 0 1", 0, 41 },                                // queen and rook each
    { "4k3/4p3/8/8/8/8/4P3/R3K3 w - - 0 1", -7, 0 },                               // rook and pawn against pawn
  };
  for (const Case& c : cases) {
    const Material::Entry* e = probe(c.fen);
    EXPECT_EQ(e->value, c.value) << c.fen;
    EXPECT_EQ(e->game_phase(), c.phase) << c.fen;
    EXPECT_EQ(mg_value(e->imbalance()), c.value) << c.fen;
    EXPECT_EQ(eg_value(e->imbalance()), c.value) << c.fen;
  }
}

TEST(Material, BareKingAgainstMatingMaterialGetsKXKForEitherColour) {
  const Material::Entry* w = probe("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
  EXPECT_TRUE((is<KXK>(w->evaluationFunction, WHITE)));
  EXPECT_EQ(w->value, 0);
  EXPECT_EQ(w->factor[WHITE], 64);
  EXPECT_EQ(w->factor[BLACK], 64);
  EXPECT_EQ(w->scalingFunction[WHITE], nullptr);
  EXPECT_EQ(w->scalingFunction[BLACK], nullptr);

  EXPECT_TRUE((is<KXK>(probe("3qk3/8/8/8/8/8/8/4K3 b - - 0 1")->evaluationFunction, BLACK)));
  // Pawns on the strong side do not matter; a minor piece alone is no mating material.
  EXPECT_TRUE((is<KXK>(probe("4k3/8/8/8/8/8/PP6/R3K3 w - - 0 1")->evaluationFunction, WHITE)));
  const Material::Entry* kbk = probe("4k3/8/8/8/8/8/8/2B1K3 w - - 0 1");
  EXPECT_FALSE(kbk->specialized_eval_exists());
  EXPECT_EQ(kbk->factor[WHITE], 0);
}

TEST(Material, RegisteredFunctionsAreFoundForTheirStrongSide) {
  EXPECT_TRUE((is<KRKB>(probe("4k3/8/8/8/8/8/8/b2RK3 w - - 0 1")->evaluationFunction, WHITE)));
  EXPECT_TRUE((is<KRKB>(probe("4k2r/8/8/8/8/8/8/2B1K3 w - - 0 1")->evaluationFunction, BLACK)));

  // A registered scaling function: only the strong side is set, nothing else runs.
  const Material::Entry* krpkr = probe("r3k3/8/8/8/8/8/4P3/4K2R w - - 0 1");
  EXPECT_TRUE((is<KRPKR>(krpkr->scalingFunction[WHITE], WHITE)));
  EXPECT_EQ(krpkr->scalingFunction[BLACK], nullptr);
  EXPECT_EQ(krpkr->value, 0);
  EXPECT_EQ(krpkr->factor[WHITE], 64);

  const Material::Entry* bkrpkr = probe("r3k3/4p3/8/8/8/8/8/4K2R w - - 0 1");
  EXPECT_TRUE((is<KRPKR>(bkrpkr->scalingFunction[BLACK], BLACK)));
  EXPECT_EQ(bkrpkr->scalingFunction[WHITE], nullptr);
}

TEST(Material, GenericScalingFunctionsAreChosenByCounting) {
  // Bishop and pawns (against anything), for each colour.
  const Material::Entry* kbps = probe("4k3/8/8/8/8/8/PP6/2B1K1n1 w - - 0 1");
  EXPECT_TRUE((is<KBPsK>(kbps->scalingFunction[WHITE], WHITE)));
  EXPECT_EQ(kbps->scalingFunction[BLACK], nullptr);
  EXPECT_TRUE((is<KBPsK>(probe("2b1k3/pp6/8/8/8/8/8/4K1N1 w - - 0 1")->scalingFunction[BLACK], BLACK)));

  // Queen against rook and pawns.
  EXPECT_TRUE((is<KQKRPs>(probe("4k3/4p3/3r4/8/8/8/8/3QK3 w - - 0 1")->scalingFunction[WHITE], WHITE)));
  EXPECT_TRUE((is<KQKRPs>(probe("3qk3/8/8/8/8/3R4/4P3/4K3 w - - 0 1")->scalingFunction[BLACK], BLACK)));

  // Pawns only: pawns against a bare king, and one pawn each.
  const Material::Entry* kpsk = probe("4k3/8/8/8/8/8/PP6/4K3 w - - 0 1");
  EXPECT_TRUE((is<KPsK>(kpsk->scalingFunction[WHITE], WHITE)));
  EXPECT_EQ(kpsk->scalingFunction[BLACK], nullptr);
  EXPECT_TRUE((is<KPsK>(probe("4k3/pp6/8/8/8/8/8/4K3 w - - 0 1")->scalingFunction[BLACK], BLACK)));

  const Material::Entry* kpkp = probe("4k3/p7/8/8/8/8/7P/4K3 w - - 0 1");
  EXPECT_TRUE((is<KPKP>(kpkp->scalingFunction[WHITE], WHITE)));
  EXPECT_TRUE((is<KPKP>(kpkp->scalingFunction[BLACK], BLACK)));

  // Two pawns against one: no generic function.
  const Material::Entry* kppkp = probe("4k3/p7/8/8/8/8/6PP/4K3 w - - 0 1");
  EXPECT_EQ(kppkp->scalingFunction[WHITE], nullptr);
  EXPECT_EQ(kppkp->scalingFunction[BLACK], nullptr);
}

TEST(Material, DefaultScaleFactorsOfDrawishMaterial) {
  struct Case { const char* fen; int white; int black; };
  const Case cases[] = {
    { "4k3/8/8/8/8/8/8/1NB1K1b1 w - - 0 1", 4, 0 },     // bishop and knight against bishop
    { "4k3/8/8/8/8/8/8/R1B1K1r1 w - - 0 1", 14, 14 },   // rook and bishop against rook
    { "1n2k1b1/8/8/8/8/8/8/4K1B1 w - - 0 1", 0, 4 },    // the same, colours swapped
    { "3qk3/8/8/8/8/8/P7/3QK3 w - - 0 1", 48, 14 },     // a single pawn, material level
    { "1n2k3/8/8/8/8/8/P7/R2QK3 w - - 0 1", 64, 0 },    // a single pawn far ahead
  };
  for (const Case& c : cases) {
    const Material::Entry* e = probe(c.fen);
    EXPECT_EQ(e->factor[WHITE], c.white) << c.fen;
    EXPECT_EQ(e->factor[BLACK], c.black) << c.fen;
  }
}

}  // namespace
