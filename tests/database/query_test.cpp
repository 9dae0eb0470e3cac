// Query compiler: rule programs, patterns, streak ids and refused queries.
#include <gtest/gtest.h>

#include "database/query/compiler.h"

using Trovik::Format::DRAWN;
using Trovik::Format::GameResult;
using Trovik::Format::WHITE_WINS;
using namespace Trovik::Querying;

namespace {

// EXPECT_TRUE is used because a fatal ASSERT needs a function that returns void. A refused text is
// therefore reported and the Query returned all the same, so pass only texts that should compile:
// the callers index its conditions right away.
Query compiled(const std::string& text) {
  Query d;
  std::string error;
  EXPECT_TRUE(compile(text, d, error)) << text << ": " << error;
  return d;
}

// Looks at the first condition only, which is the whole query when there is no sequence or streak.
std::vector<int> rules(const std::string& text) { return compiled(text).conditions[0].rules; }

// A condition becomes a list of rules that ends in RULE_MATCH, or just RULE_NONE when nothing
// usable is left, as with the unknown result "2-0". The order of the rules is fixed and does not
// follow the keys: the last case names "pass" first and "result" last, yet RULE_RESULT leads and
// RULE_PASS comes just before RULE_MATCH. Several values of one key share one rule.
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
  // The single RULE_RESULT depends on this list, which keeps the values in the order of the query.
  EXPECT_EQ(compiled(R"({"result": ["1-0", "1/2-1/2"]})").conditions[0].results,
            (std::vector<GameResult>{WHITE_WINS, DRAWN}));
  // Both cases of a letter name the same piece type, so "Qq" sets one bit.
  EXPECT_EQ(compiled(R"({"captured": "Qq"})").conditions[0].capturedTypes, 1u << QUEEN);
}

// The side comes from the caller, so "e4" for Black is a black pawn. The hint tells where the
// piece came from: file b gives 2, rank 1 gives 9, and 0 means no hint. Castling is written as the
// king going to the square of its own rook, so White's O-O ends on h1 and Black's O-O-O on a8. For
// a promotion the piece is the pawn.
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
    // Piece 0 marks a text that could not be read as a move, and the other fields are then not
    // compared.
    if (m.piece) {
      EXPECT_EQ(m.to, c.to) << c.text;
      EXPECT_EQ(m.fromHint, c.hint) << c.text;
      EXPECT_EQ(m.castling, c.castling) << c.text;
    }
  }
}

// The nested query is flattened: the lone condition and the two of the streak become three in a
// row. Id 0 means outside a streak, and a shared nonzero id holds the members of one together.
TEST(QueryCompiler, SequencesAndStreaks) {
  const Query d = compiled(R"({"sequence": [{"sub-fen": "8/8/8/8/8/8/8/8"},
      {"streak": [{"white-move": "e4"}, {"black-move": "c5"}]}]})");
  // Fatal, because the lines below index the conditions.
  ASSERT_EQ(d.conditions.size(), 3u);
  EXPECT_EQ(d.conditions[0].streakId, 0);
  EXPECT_NE(d.conditions[1].streakId, 0);
  EXPECT_EQ(d.conditions[1].streakId, d.conditions[2].streakId);
  // A condition with another after it ends by handing over to that one; the last one ends in the
  // match.
  EXPECT_EQ(d.conditions[0].rules.back(), RULE_NEXT_CONDITION);
  EXPECT_EQ(d.conditions[2].rules.back(), RULE_MATCH);
  // Two streaks side by side are told apart; the ids are the query's own.
  const Query two = compiled(R"({"sequence": [{"streak": [{"white-move": "e4"}]},
      {"streak": [{"black-move": "c5"}]}]})");
  ASSERT_EQ(two.conditions.size(), 2u);
  EXPECT_NE(two.conditions[0].streakId, 0);
  EXPECT_NE(two.conditions[1].streakId, 0);
  // With equal ids the two neighbours would look like one streak of two conditions.
  EXPECT_NE(two.conditions[0].streakId, two.conditions[1].streakId);
}

TEST(QueryCompiler, SubFenAndMaterialPatterns) {
  const SubFen s = compiled(R"({"sub-fen": "4k3/8/8/8/8/8/4P3/4K3"})").conditions[0].subFens[0];
  EXPECT_EQ(s.white, (1ULL << SQ_E1) | (1ULL << SQ_E2));
  EXPECT_EQ(s.black, 1ULL << SQ_E8);
  // Three men give two entries, as there is one for each piece type on the board and the two kings
  // share theirs.
  ASSERT_EQ(s.pieces.size(), 2u);
  EXPECT_EQ(s.pieces[0].first, PAWN);
  Key k1, k2;
  std::pair<int, int> i1, i2;
  ASSERT_TRUE(material_of("KBKN", k1, i1));
  ASSERT_TRUE(material_of("KNKB", k2, i2));
  // The same men with the sides swapped are another material, so the key must depend on colour.
  EXPECT_NE(k1, k2);
  EXPECT_EQ(i1, std::make_pair(826 - 753, 0));
  // The short form without kings gives the same balance as the full code KBKN: bishop minus
  // knight, 826 - 753.
  EXPECT_EQ(compiled(R"({"imbalance": "BvN"})").conditions[0].imbalances[0], i1);
  // A code needs exactly two kings, the first of them at its start, with capital piece letters and
  // no more than eight pawns a side.
  for (const char* bad : {"", "K", "KQ", "kqk", "KQKK", "KXK", "KPPPPPPPPPK", "QKK"})
    EXPECT_FALSE(material_of(bad, k1, i1)) << bad;
}

TEST(QueryCompiler, PartialPositionsWithExtraFieldsOrJoinedDigits) {
  // The placement is the first word; digits that add up to 8 form a rank.
  for (const char* text : {R"({"sub-fen": "  4k3/8/8/8/8/8/8/4K3 w - - 0 1"})",
                           R"({"sub-fen": "4k3/8/8/8/8/8/8/31K3"})"}) {
    // In "31K3" the 3 and the 1 skip four files, a to d, so the king lands on e1, and the last 3
    // fills the rank.
    const SubFen s = compiled(text).conditions[0].subFens[0];
    EXPECT_EQ(s.white, 1ULL << SQ_E1) << text;
    EXPECT_EQ(s.black, 1ULL << SQ_E8) << text;
  }
}

// Ignored parts do not make compile fail; they are reported in the list, whose order is checked
// too. That order is the compiler's and not the text's: in the first case "result" is reported
// before "stm", which stands earlier in the query. "skip" beside a sequence draws no warning,
// while "limit" inside a condition does. The last case shows values that are accepted silently,
// such as "Black" with a capital.
TEST(QueryCompiler, IgnoredKeysAndValuesAreNamed) {
  struct Case {
    const char* text;
    std::vector<std::string> warnings;
  } cases[] = {
      {R"({"sub_fen": "8/8/8/8/8/8/8/8", "stm": "blak", "result": ["1-O", "1-0"], "pass": false})",
       {"unknown query key \"sub_fen\" ignored", "unknown value \"1-O\" of \"result\" ignored",
        "unknown value \"blak\" of \"stm\" ignored",
        "value false of \"pass\" ignored: \"pass\" always holds"}},
      {R"({"white-move": ["Zf3", "e4"], "black-move": "", "imbalance": "QR", "result-type": "mat",
           "captured": "Rx", "moved": "?"})",
       {"unknown value \"mat\" of \"result-type\" ignored",
        "unknown value \"QR\" of \"imbalance\" ignored: it has no \"v\"",
        "unknown value \"Zf3\" of \"white-move\" ignored",
        "unknown value \"\" of \"black-move\" ignored",
        "letters other than PNBRQK in \"Rx\" of \"captured\" ignored",
        "letters other than PNBRQK in \"?\" of \"moved\" ignored"}},
      {R"({"result-type": ["mate"], "pass": true, "skip": 0})",
       {"unknown value [\"mate\"] of \"result-type\" ignored: it takes a single text"}},
      {R"({"sequence": [{"stm": "white", "limit": 1}, 7, {"streak": [{"pass": true}], "stm": "w"}],
           "stm": "white", "streak": [], "skip": 1})",
       {"query key \"stm\" ignored beside \"sequence\"",
        "query key \"streak\" ignored beside \"sequence\"",
        "query key \"limit\" ignored inside a condition", "condition 7 ignored: a condition is a JSON object",
        "query key \"stm\" ignored beside \"streak\""}},
      {R"({"streak": [{"streak": [], "pass": true}, [1]]})",
       {"query key \"streak\" ignored inside a condition",
        "condition [1] ignored: a condition is a JSON object"}},
      {R"([1, 2, 3])", {"query [1,2,3] ignored: a query is a JSON object"}},
      {R"({"sub-fen": "8/8/8/8/8/8/8/8", "stm": "Black", "result": "*", "captured": ""})", {}},
  };
  for (const Case& c : cases) {
    Query d;
    std::string error;
    Warnings warnings;
    EXPECT_TRUE(compile(c.text, d, error, &warnings)) << c.text << ": " << error;
    EXPECT_EQ(warnings, c.warnings) << c.text;
    // The answer is the one the query gives without warnings.
    Query plain;
    // The list of warnings is optional, and leaving it out must not change what is compiled.
    ASSERT_TRUE(compile(c.text, plain, error));
    // Fatal, so that the loop cannot index past the end of plain.
    ASSERT_EQ(d.conditions.size(), plain.conditions.size()) << c.text;
    for (std::size_t i = 0; i < d.conditions.size(); ++i)
      EXPECT_EQ(d.conditions[i].rules, plain.conditions[i].rules) << c.text;
  }
}

// A shown value is cut after 60 bytes, its opening quote included: a quote and 59 letters K, or 31
// opening and 29 closing brackets. "white-move" takes a list, so its message shows the element
// inside and has 59 brackets where the query has 60; "stm" takes one text, so its whole list is
// shown. In the case with the two-byte character the cut falls at 59 bytes, because the character
// would end at byte 61.
TEST(QueryCompiler, MessagesShowABoundedPartOfTheValue) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string wide = "\"" + std::string(100000, 'K') + "\"";
  struct Case {
    std::string text, error;
  } cases[] = {
      {"{\"sub-fen\": " + deep + "}", "the query is nested deeper than 64 levels"},
      {"{\"white-move\": " + std::string(60, '[') + "1" + std::string(60, ']') + "}",
       "\"white-move\" needs a text, not " + std::string(59, '[') + "1..."},
      {"{\"stm\": [" + std::string(30, '[') + std::string(30, ']') + "]}",
       "\"stm\" needs a text, not " + std::string(31, '[') + std::string(29, ']') + "..."},
      {"{\"material\": " + wide + "}",
       "\"material\" needs a material code such as KQKR, not \"" + std::string(59, 'K') + "..."},
      // Control bytes and a NUL are shown escaped.
      {"{\"eco\": \"B\\u0000\\n\"}",
       "\"eco\" needs an ECO code or its start, such as B90, B9 or B, not \"B\\u0000\\n\""},
      {"{\"imbalance\": \"KvQ\"}",
       "\"imbalance\" needs White's men, v and Black's men in the letters PNBRQ (at most 8 "
       "pawns and 15 men a side), such as BvN, not \"KvQ\""},
      // Cut before a character of two bytes that would straddle the bound.
      {"{\"sub-fen\": \"X" + std::string(57, '8') + "\u00e9\"}",
       "\"sub-fen\" needs piece letters, digits 1 to 8 and \"/\", not \"X" + std::string(57, '8') +
           "..."},
  };
  for (const Case& c : cases) {
    Query d;
    std::string error;
    EXPECT_FALSE(compile(c.text, d, error)) << c.text.substr(0, 80);
    EXPECT_EQ(error, c.error);
  }  // A long broken word is cut.
  Query d;
  std::string error;
  // The brace is byte 0 and the line feeds are bytes 1 to 100000, so the word starts at 100001.
  // Words are cut at 40 characters, not at 60 as values are.
  EXPECT_FALSE(compile("{" + std::string(100000, '\n') + std::string(1000, 'x'), d, error));
  EXPECT_EQ(error, "not JSON: unexpected word \"" + std::string(40, 'x') +
                       "...\" at byte 100001 (a key or a text needs double quotes; the only bare "
                       "words are true, false and null)");
}

// These fail the whole query, unlike an unknown text for "result" or "stm", which is only ignored.
// Among them are values of the wrong JSON type, negative or fractional counts, and placements
// without eight ranks of eight files each. One bad entry spoils a list: "p7p" covers nine files,
// so the good placement before it does not help.
TEST(QueryCompiler, RefusedQueries) {
  for (const char* text :
       {"", "{", R"({"white-move": 4})", R"({"result": 1})", R"({"stm": ["white"]})",
        R"({"material": "KQ"})", R"({"imbalance": "vX"})", R"({"skip": -1})",
        R"({"limit": 1.5})", R"({"skip": "3"})", R"({"sub-fen": "8/8/8/8/8/8/8/8/8/K"})",
        R"({"sequence": [{"captured": 7}]})", R"({"pass": 1} x)", R"({"sub-fen": ""})",
        R"({"sub-fen": "xyz"})", R"({"sub-fen": "8/8/8/8/4X3/8/8/8"})",
        R"({"sub-fen": "9/8/8/8/8/8/8/8"})", R"({"sub-fen": "8/8/8/8/8/8/8/7"})",
        R"({"sub-fen": "8/8/8/8/8/8/8"})", R"({"sub-fen": "8/8/8/8/8/8/8/8/"})",
        R"({"sub-fen": "8/8/8/8/8/8/8/ppppppppp"})", R"({"sub-fen": "8/8/8/8/8/8/8/0"})",
        R"({"sub-fen": ["8/8/8/8/8/8/8/8", "8/8/8/8/8/8/8/p7p"]})"}) {
    // A new error string for each text keeps the check for a message from passing on an earlier
    // one.
    Query d;
    std::string error;
    EXPECT_FALSE(compile(text, d, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
