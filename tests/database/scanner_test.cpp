// PGN scanner: words, results, offsets, FEN side, variants, comments, broken games and
// buffer limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/pgn/scanner.h"

using Trovik::Pgn::GameSink;
using Trovik::Pgn::GameText;
using Trovik::Pgn::PgnScanner;
using Trovik::Pgn::ScanCounters;

namespace {

// Owned copy of what the scanner hands to the sink, so that the games can still be compared once
// the scan is over.
struct Game {
  std::string words;  // words joined by single spaces
  std::string fen;
  // Counts from the offset given for the first game of a scan; later games carry their own place
  // in the text.
  std::uint64_t offset;
  // 1 is a White win, 2 a Black win, 3 a draw, and 4 stands for "*" as well as for a game that
  // stops without a result.
  int result;
  bool truncated;
  bool fenTruncated;
  std::string problem;  // empty for a game that keeps the rules
};

// Sink that stores the games in the order the scanner reports them.
struct Collector : GameSink {
  void game(const GameText& g) override {
    // Filled in the order of the fields, so a new field of Game needs its place here too. A null
    // problem becomes the empty string.
    Game x{"", std::string(g.fen, g.fenEnd), g.offset, g.result, g.truncated, g.fenTruncated,
           g.problem ? g.problem : ""};
    // The words lie back to back, each closed by a zero byte, so a step is the length plus one:
    // "e4" takes 3 bytes, "Nf3" takes 4.
    for (const char* w = g.words; w < g.wordsEnd; w += std::string(w).size() + 1)
      x.words += (x.words.empty() ? "" : " ") + std::string(w);
    games.push_back(x);
  }
  std::vector<Game> games;
};

// Scans text; returns the games.
std::vector<Game> scan(const std::string& text, ScanCounters* counters = nullptr,
                       std::uint64_t first = 0) {
  Collector c;
  // The scan takes its counters by reference, so a local one serves the callers that ask for none.
  ScanCounters n;
  Trovik::Pgn::scan(text.data(), text.data() + text.size(), first, c, n);
  if (counters)
    *counters = n;
  return c.games;
}

TEST(PgnScanner, MoveTextsGiveWordsAndResult) {
  struct Case {
    const char* text;
    const char* words;
    int result;
  } cases[] = {
      {"1. e4 e5 2. Nf3 Nc6 1-0\n", "e4 e5 Nf3 Nc6", 1},
      {"1. e4! e5?? 2. Qh5+ Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n", "e4 e5 Qh5 Nc6 Bc4 Nf6 Qxf7", 1},
      {"1. e4 {best by test} e5 (1... c5 2. Nf3) 2. Nf3 $1 Nc6 *\n", "e4 e5 Nf3 Nc6", 4},
      {"1. O-O-O 0-0 1/2-1/2\n", "O-O-O 0-0", 3},
      {"1. e4 0-1\n", "e4", 2},
      {"1. e4 e5 2. -- Nf6 *\n", "e4 e5 -- Nf6", 4},
      {"1.e4 e5 2.Nf3 1... Nc6 *\n", "e4 e5 Nf3 Nc6", 4},
      {"1. e4 e5 2. Nf3 Nc6 1-0", "e4 e5 Nf3 Nc6", 1},      // no line feed at the end
      {"1. e4 e5 2. Nf3", "e4 e5 Nf3", 4},                   // file ends inside a word
      {"1. e4 e5 2. N{x}f3 *\n", "e4 e5 Nf3", 4},           // comment inside a word
      // comments to the end of the line, wherever a token may stand
      {"1. e4 ; a comment { ( [Event \"x\"]\ne5 *\n", "e4 e5", 4},
      {"1. e4; 1-0 here\ne5 2.;\nNf3 *\n", "e4 e5 Nf3", 4},
      {"1. e4 $1; ) }\ne5 2 ; x\nNf3 *\n", "e4 e5 Nf3", 4},
      {"1. e4 (1. d4 ; ) (\nd5) e5 *\n", "e4 e5", 4},
      {"; before the tags\n[Event \"a\"]\n; 1-0 between them\n[Site \"b\"]\n\n1. c4 *\n", "c4", 4},
      {"1. e4 e5 ; no line feed at the end", "e4 e5", 4},
  };
  for (const Case& c : cases) {
    const std::vector<Game> g = scan(c.text);
    // An assertion rather than an expectation: g[0] below must exist.
    ASSERT_EQ(g.size(), 1u) << c.text;
    EXPECT_EQ(g[0].words, c.words) << c.text;
    EXPECT_EQ(g[0].result, c.result) << c.text;
  }
}

// The given offset replaces the first game's place and is not added to the later ones. The "*" is
// byte 19 and its line feed byte 20, so the second game starts at 21, neither at 121 nor at its
// tag on byte 22: the blank line before the tags belongs to the game that follows.
TEST(PgnScanner, OffsetsFirstGivenThenTrue) {
  const std::string two = "[Event \"a\"]\n\n1. e4 *\n\n[Event \"b\"]\n\n1. d4 1-0\n";
  const std::vector<Game> g = scan(two, nullptr, 100);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].offset, 100u);
  EXPECT_EQ(g[1].offset, two.find("*\n") + 2);  // the byte after the line feed
}

// With no result to close a game, the next "[Event" closes it, even inside an open comment. Such a
// game starts at the bracket itself, not after a line feed as it does behind a result.
TEST(PgnScanner, UnfinishedGameCutByNextEvent) {
  const std::string text = "[Event \"a\"]\n1. e4 e5\n[Event \"b\"]\n1. d4 {open [Event \"c\"]\n1. c4 *\n";
  const std::vector<Game> g = scan(text);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].words, "e4 e5");
  EXPECT_EQ(g[1].offset, text.find("[Event \"b\""));
  EXPECT_EQ(g[1].words, "d4");
  EXPECT_EQ(g[2].offset, text.find("[Event \"c\""));
  EXPECT_EQ(g[2].words, "c4");
}

// With Black to move, Kg1 completes move 1, so a number has to come before Kb1. The second text
// leaves that number out and is reported as broken, which shows that the side to move was taken
// from the FEN.
TEST(PgnScanner, FenTagSetsBlackToMove) {
  const std::vector<Game> g =
      scan("[FEN \"8/8/8/8/8/8/8/K6k b - - 0 1\"]\n\n1... Kg1 2. Kb1 *\n");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].fen, "8/8/8/8/8/8/8/K6k b - - 0 1");
  EXPECT_EQ(g[0].words, "Kg1 Kb1");
  EXPECT_EQ(scan("[FEN \"8/8/8/8/8/8/8/K6k b - - 0 1\"]\n\n1... Kg1 Kb1 *\n")[0].problem,
            "a move stands where a move number was expected: \"Kb1 *\"");
}

TEST(PgnScanner, VariantGamesSkippedAndStateReset) {
  // The skipped game sets a FEN with Black to move; the next game must start fresh.
  const std::string text =
      "[Event \"x\"]\n[FEN \"8/8/8/8/8/8/8/K6k b - - 0 1\"]\n[Variant \"Chess960\"]\n\n1. e4 *\n\n"
      "[Event \"y\"]\n[Variant \"Standard\"]\n\n1. e4 e5 *\n";
  // A Variant tag alone does not cause the skip: "Standard" is read as an ordinary game. The game
  // after a skipped one starts at its "[Event", without the blank line before it.
  const std::vector<Game> g = scan(text);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].words, "e4 e5");
  EXPECT_EQ(g[0].fen, "");
  EXPECT_EQ(g[0].offset, text.find("[Event \"y\""));
}

// The problem quotes the text from the offending place. The quotation stops at the end of the
// line, without the carriage return, or after 50 characters, as in the last case, where the line
// goes on with "a6 h3 h6 *".
TEST(PgnScanner, BrokenGameSaysWhatIsWrongAndTheNextTagLineGoesOn) {
  struct Case {
    const char* text;
    const char* problem;
  } cases[] = {
      {"1. e4 e5 Nf3 Nc6 *\n", "a move stands where a move number was expected: \"Nf3 Nc6 *\""},
      {"1x. e4 *\n", "a move number runs into \"x\" where \".\" or a blank was expected: \"1x. e4 *\""},
      {"1. e4 e5 2. Nf3 Nc6 . Bb5\r\n", "\".\" stands where a move number was expected: \". Bb5\""},
      {"1. e4 e5 -- 2. Nf3\n", "\"-\" stands where a move number was expected: \"-- 2. Nf3\""},
      {"1. e4 e5 2\x01. Nf3\n",
       "a move number runs into the byte 0x01 where \".\" or a blank was expected: \"2\x01. Nf3\""},
      {"1. e4 e5 Nf3 Nf6 Nc3 Nc6 Bb5 Bb4 Qe2 Qe7 O-O O-O Re1 Re8 a3 a6 h3 h6 *\n",
       "a move stands where a move number was expected: \"Nf3 Nf6 Nc3 Nc6 Bb5 Bb4 Qe2 Qe7 O-O O-O Re1 Re8 a3\""},
  };
  for (const Case& c : cases) {
    // The rest of the broken game, up to a line that opens a tag, is passed over, however
    // it looks ("[" without a letter, "[" inside the line); the game after it is read.
    const std::string text = std::string(c.text) + "{\n[%clk 1]} [Event \"no\"]\n\n[Event \"b\"]\n1. d4 *\n";
    const std::vector<Game> g = scan(text);
    ASSERT_EQ(g.size(), 2u) << c.text;
    EXPECT_EQ(g[0].problem, c.problem);
    EXPECT_EQ(g[1].problem, "");
    EXPECT_EQ(g[1].words, "d4");
    // The passed-over text belongs to no game, so the next one starts at its tag line.
    EXPECT_EQ(g[1].offset, text.find("[Event \"b\""));
  }
  // Broken at the end of the text.
  const std::vector<Game> last = scan("1. e4 *\n1. d4 d5 Nf3");
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1].problem, "a move stands where a move number was expected: \"Nf3\"");
}

TEST(PgnScanner, CountsGamesAndMoves) {
  ScanCounters n;
  scan("1. e4 e5 *\n1. d4 *\n", &n);
  EXPECT_EQ(n.games, 2);
  // Each side's move counts as one: e4, e5 and d4.
  EXPECT_EQ(n.moves, 3);
}

// The 2400 moves take 9600 bytes with their closing zeros, more than the scanner keeps for one
// game. The game still ends at its own result, and the mark does not carry over to the next one.
TEST(PgnScanner, OverlongGameMarkedTruncated) {
  std::string text;
  for (int i = 1; i <= 1200; ++i)
    text += std::to_string(i) + ". Nf3 Ng8 ";
  text += "*\n1. e4 *\n";
  const std::vector<Game> g = scan(text);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(g[0].truncated);
  EXPECT_FALSE(g[1].truncated);
  EXPECT_EQ(g[1].words, "e4");
  EXPECT_FALSE(g[0].fenTruncated);
  // An overlong FEN value is cut, and the game marked for that reason alone.
  const Game f = scan("[FEN \"" + std::string(400, '8') + "\"]\n1. e4 *\n")[0];
  EXPECT_TRUE(f.fenTruncated);
  EXPECT_FALSE(f.truncated);
}

// Cuts each text at each byte, so the stop falls inside tags, words, comments and variations too.
// What the scanner has half read must live in the object itself, or the copy would lose it.
TEST(PgnScanner, StoppedAnywhereAndGoneOnGivesTheSameGames) {
  const std::string texts[] = {
      "[Event \"a\"]\n[FEN \"8/8/8/8/8/8/8/K6k b - - 0 1\"]\n\n1... Kg1 2. Kb1 1-0\n\n"
      "[Event \"b\"]\n1. e4 {c [Event \"d\"]\n1. d4 (1. c4 (1. f4)) 0-1\n",
      "[Event \"x\"]\n[Variant \"Chess960\"]\n1. e4 *\n[Event \"y\"]\n1. e4 e5 2. Nf3",
      "1. e4 e5 $1 2. Nf3 1/2-1/2\r\n\r\n1. O-O-O 0-0",
      "; a\n[Event \"a\"] ; b\n1. e4 ; c\ne5 2. Nf3 Nc6 Bb5 *\n[Event \"b\"]\n1. e4 *\n"};
  for (const std::string& text : texts) {
    const std::vector<Game> whole = scan(text);
    const char* b = text.data();
    const char* e = b + text.size();
    // The last cut equals the length, so the second run has nothing left to read and finish()
    // alone has to report a game still open.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Collector first, second;
      ScanCounters n;
      PgnScanner scanner(b, e, b, 0);
      scanner.run(b + cut, first, n);
      PgnScanner copy = scanner;  // goes on from the copy, with another sink
      copy.run(e, second, n);
      // Two of the texts end without a closing result; their last game comes out here.
      copy.finish(second, n);
      // A game goes to the sink in use when it ends, so the two lists joined in this order must
      // equal the single scan.
      std::vector<Game> games = first.games;
      games.insert(games.end(), second.games.begin(), second.games.end());
      ASSERT_EQ(games.size(), whole.size()) << cut;
      for (std::size_t i = 0; i < games.size(); ++i) {
        EXPECT_EQ(games[i].words, whole[i].words) << cut;
        EXPECT_EQ(games[i].fen, whole[i].fen) << cut;
        EXPECT_EQ(games[i].offset, whole[i].offset) << cut;
        EXPECT_EQ(games[i].result, whole[i].result) << cut;
        EXPECT_EQ(games[i].problem, whole[i].problem) << cut;
      }
    }
  }
}

TEST(PgnScanner, FreshBetweenGamesOnlyAfterAResultLine) {
  const std::string text = "[Event \"a\"]\n\n1. e4 1-0\n\n[Event \"b\"]\n\n1. d4 {\n\n[Site} *\n";
  const char* b = text.data();
  Collector sink;
  ScanCounters n;
  // The first place is just behind the line feed of "1-0". The second is a line that begins like a
  // tag but lies inside a comment.
  const std::size_t afterResult = text.find("1-0\n") + 4, inComment = text.find("\n[Site") + 1;
  for (std::size_t cut : {afterResult, inComment, text.find("[Event \"b")}) {
    PgnScanner scanner(b, b + text.size(), b, 0);
    scanner.run(b + cut, sink, n);
    // The third place, the tag after the blank line, is not fresh either: the game has begun one
    // byte earlier, at the blank line, and a scanner started at the tag would give it another
    // offset.
    EXPECT_EQ(scanner.fresh_at(b + cut, cut), cut == afterResult) << cut;
  }
}

// The 40 levels must be counted back one by one: closing too early would add words to the main
// line, closing too late would swallow "e5 2. Nf3".
TEST(PgnScanner, DeepVariationsReturnToTheMainLine) {
  const std::string deep = std::string(40, '(') + "1. d4" + std::string(40, ')');
  const std::vector<Game> g = scan("1. e4 " + deep + " e5 2. Nf3 *\n");
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].words, "e4 e5 Nf3");
}

}  // namespace
