// Query compiler: rule programs, patterns, streak ids and refused queries.
#include <gtest/gtest.h>

#include "database/query.h"

namespace {

using namespace Trovik;

Data compiled(const std::string& text) {
  Data d;
  std::string error;
  EXPECT_TRUE(compile(text, d, error)) << text << ": " << error;
  return d;
}

std::vector<int> rules(const std::string& text) { return compiled(text).conditions[0].rules; }

TEST(QueryCompiler, RulePrograms) {
  struct Case {
    const char* text;
    std::vector<int> rules;
  } cases[] = {
      {R"({"white-move": "e4"})", {RULE_MOVE, RULE_MATCH}},
      {R"({"result": ["1-0", "1/2-1/2"]})", {RULE_RESULT, RULE_MATCH}},
      {R"({"result": "2-0"})", {RULE_NONE}},
      {R"({"captured": ""})", {RULE_QUIET, RULE_MATCH}},
      {R"({"captured": "Qq"})", {RULE_CAPTURED, RULE_MATCH}},
      {R"({"stm": "WHITE"})", {RULE_WHITE_TO_MOVE, RULE_MATCH}},
      {R"({"skip": 1, "limit": 2})", {RULE_NONE}},
      {R"({"result-type": ["mate"]})", {RULE_NONE}},
      {R"({"result-type": ["mate"], "stm": "black"})", {RULE_BLACK_TO_MOVE, RULE_MATCH}},
      {R"([{"pass": 1}])", {RULE_NONE}},
      {R"({"pass": null, "moved": "N", "result-type": "mate", "material": "KQK",
           "imbalance": ["BvN", "QR"], "sub-fen": "8/8/8/8/8/8/8/8", "result": "*"})",
       {RULE_RESULT, RULE_RESULT_TYPE, RULE_SUB_FEN, RULE_MATERIAL, RULE_IMBALANCE, RULE_MOVED,
        RULE_PASS, RULE_MATCH}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rules(c.text), c.rules) << c.text;
  EXPECT_EQ(compiled(R"({"result": ["1-0", "1/2-1/2"]})").conditions[0].results,
            (std::vector<GameResult>{WHITE_WINS, DRAWN}));
  EXPECT_EQ(compiled(R"({"captured": "Qq"})").conditions[0].capturedTypes, 1u << QUEEN);
}

TEST(QueryCompiler, MovePatterns) {
  struct Case {
    const char* text;
    Color c;
    int piece, to, hint;
    bool castling;
  } cases[] = {
      {"Nbxd7", WHITE, W_KNIGHT, SQ_D7, 2, false},
      {"Nxf3", WHITE, W_KNIGHT, SQ_F3, 0, false},
      {"R1e2+", BLACK, B_ROOK, SQ_E2, 9, false},
      {"O-O", WHITE, W_KING, SQ_H1, 0, true},
      {"O-O-O+", BLACK, B_KING, SQ_A8, 0, true},
      {"exd8=N", WHITE, W_PAWN, SQ_D8, 0, false},
      {"e4", BLACK, B_PAWN, SQ_E4, 0, false},
      {"Zf3", WHITE, 0, 0, 0, false},
      {"Nz9", WHITE, 0, 0, 0, false},
      {"N", WHITE, 0, 0, 0, false},
      {"=Q", WHITE, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const MovePattern m = parse_move(c.text, c.c);
    EXPECT_EQ(m.piece, c.piece) << c.text;
    if (m.piece) {
      EXPECT_EQ(m.to, c.to) << c.text;
      EXPECT_EQ(m.fromHint, c.hint) << c.text;
      EXPECT_EQ(m.castling, c.castling) << c.text;
    }
  }
}

TEST(QueryCompiler, SequencesAndStreaks) {
  const Data d = compiled(R"({"sequence": [{"sub-fen": "8/8/8/8/8/8/8/8"},
      {"streak": [{"white-move": "e4"}, {"black-move": "c5"}]}]})");
  ASSERT_EQ(d.conditions.size(), 3u);
  EXPECT_EQ(d.conditions[0].streakId, 0);
  EXPECT_NE(d.conditions[1].streakId, 0);
  EXPECT_EQ(d.conditions[1].streakId, d.conditions[2].streakId);
  EXPECT_EQ(d.conditions[0].rules.back(), RULE_NEXT_CONDITION);
  EXPECT_EQ(d.conditions[2].rules.back(), RULE_MATCH);
  const Data again = compiled(R"({"streak": [{"white-move": "e4"}]})");
  EXPECT_NE(again.conditions[0].streakId, d.conditions[1].streakId);
}

TEST(QueryCompiler, SubFenAndMaterialPatterns) {
  const SubFen s = compiled(R"({"sub-fen": "4k3/8/8/8/8/8/4P3/4K3"})").conditions[0].subFens[0];
  EXPECT_EQ(s.white, (1ULL << SQ_E1) | (1ULL << SQ_E2));
  EXPECT_EQ(s.black, 1ULL << SQ_E8);
  ASSERT_EQ(s.pieces.size(), 2u);
  EXPECT_EQ(s.pieces[0].first, PAWN);
  Key k1, k2;
  std::pair<int, int> i1, i2;
  ASSERT_TRUE(material_of("KBKN", k1, i1));
  ASSERT_TRUE(material_of("KNKB", k2, i2));
  EXPECT_NE(k1, k2);
  EXPECT_EQ(i1, std::make_pair(826 - 753, 0));
  EXPECT_EQ(compiled(R"({"imbalance": "BvN"})").conditions[0].imbalances[0], i1);
  for (const char* bad : {"", "K", "KQ", "kqk", "KQKK", "KXK", "KPPPPPPPPPK", "QKK"})
    EXPECT_FALSE(material_of(bad, k1, i1)) << bad;
}

TEST(QueryCompiler, RefusedQueries) {
  for (const char* text :
       {"", "{", R"({"white-move": 4})", R"({"result": 1})", R"({"stm": ["white"]})",
        R"({"material": "KQ"})", R"({"imbalance": "vX"})", R"({"skip": -1})",
        R"({"limit": 1.5})", R"({"skip": "3"})", R"({"sub-fen": "8/8/8/8/8/8/8/8/8/K"})",
        R"({"sequence": [{"captured": 7}]})", R"({"pass": 1} x)"}) {
    Data d;
    std::string error;
    EXPECT_FALSE(compile(text, d, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
