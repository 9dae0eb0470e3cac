// The commands that let a database cut into shards answer as the database of the whole
// file: "cuts" of a PGN file, "check" of a query and "merge" of the shards' answers, run
// as users run them on real files and answer documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program.h"

namespace {

using dbtest::Folder;
using dbtest::quoted;
using dbtest::run_program;
using dbtest::untimed;

const std::string GoldenPgn = std::string(VELTRANE_TEST_DATA) + "/database/games.pgn";

// A PGN text (the golden games by default) made into whole.trovik, and cut where games start into shards
// shard1.trovik ... made on their own, each with its place in the text as its offset base;
// offsets[k] is where shard k + 1 starts.
struct Sharded {
  // The cuts must rise and begin with 0, or the shards together would not hold the whole text.
  // Checks here are expectations because gtest's assertions return from the function, which a
  // constructor does not allow.
  explicit Sharded(const std::vector<std::uint64_t>& cuts,
                   const std::string& text = dbtest::read_file(GoldenPgn))
      : offsets(cuts) {
    f.put("whole.pgn", text);
    EXPECT_EQ(run_program(f, "make whole.pgn").status, 0);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      // A shard ends where the next one starts, and the last runs to the end of the text. With
      // cuts {0, 48}, shard1 holds bytes 0 to 47 and shard2 the rest.
      const std::uint64_t end = k + 1 < offsets.size() ? offsets[k + 1] : text.size();
      const std::string name = "shard" + std::to_string(k + 1);
      f.put(name + ".pgn", text.substr(offsets[k], end - offsets[k]));
      // Without the base, a shard would count its games' offsets from its own first byte, and the
      // merged "ofs" values would differ from those of the whole file.
      EXPECT_EQ(run_program(f, "make " + name + ".pgn --base " + std::to_string(offsets[k])).status, 0)
          << name;
    }
  }
  // The shards' answers to the query, one after the other, as "merge" reads them.
  std::string answers(const std::string& query) const {
    // Shard order is text order, and "merge" relies on it: it numbers the answers by their place
    // in its input. Nothing marks where one ends, so the shard count goes along as an argument.
    std::string all;
    for (std::size_t k = 0; k < offsets.size(); ++k)
      all += run_program(f, "trovik shard" + std::to_string(k + 1) + ".trovik " + quoted(query)).out;
    return all;
  }
  // The shard count as the last word of "merge".
  std::string count_word() const { return " " + std::to_string(offsets.size()); }
  Folder f;
  std::vector<std::uint64_t> offsets;
};

// Where the games of a PGN text start after the first: the line after each game's result.
std::vector<std::uint64_t> game_starts(const std::string& text) {
  // The vector starts with one element, the offset 0 of the first game.
  std::vector<std::uint64_t> starts{0};
  // The match begins at the line feed that ends the result line, so one more is the blank line,
  // the same byte the scanner gives as the next game's offset. This holds for texts whose games
  // end in a result line and are parted by one blank line.
  for (std::size_t at = text.find("\n\n[Event "); at != std::string::npos;
       at = text.find("\n\n[Event ", at + 1))
    starts.push_back(at + 1);
  return starts;
}

// Used for picking cuts by game number instead of by byte.
std::vector<std::uint64_t> golden_game_starts() { return game_starts(dbtest::read_file(GoldenPgn)); }

// Runs each query on the whole database and on the shards, and expects the same answer apart from
// the times. The shards have to be asked differently when the query skips or limits, since no
// shard knows how many matches lie in those before it.
TEST(MergeCommand, TheShardsAnswerAsTheWholeDatabase) {
  const std::vector<std::uint64_t> starts = golden_game_starts();
  // The cuttings below reach up to starts[5].
  ASSERT_GE(starts.size(), 6u);
  // One shard, shards of a game or two, and a shard that holds no game of the list.
  const std::vector<std::vector<std::uint64_t>> cuttings = {
      {0}, {0, starts[3]}, {0, starts[1], starts[2], starts[5]}};
  // The whole file's query, and what each shard runs: no skip, a limit of skip + limit.
  struct Case {
    const char* query;
    // With a skip of 2 and a limit of 3, the games wanted are matches 3 to 5 of the whole. They
    // may all lie in the first shard, so each shard must list up to 5, and "merge" then drops the
    // first 2.
    const char* shardQuery;
    // These go to "merge" as its first two arguments. A limit of 0 means no limit, as for the
    // query that names a skip alone.
    int skip, limit;
  } cases[] = {
      {"{\"pass\": true}", "{\"pass\": true}", 0, 0},
      {"{\"pass\": true, \"skip\": 2, \"limit\": 3}", "{\"pass\": true, \"limit\": 5}", 2, 3},
      {"{\"pass\": true, \"limit\": 2}", "{\"pass\": true, \"limit\": 2}", 0, 2},
      {"{\"pass\": true, \"skip\": 100}", "{\"pass\": true}", 100, 0},
      {"{\"pass\": true, \"headers\": true}", "{\"pass\": true, \"headers\": true}", 0, 0},
      {"{\"pass\": true, \"headers\": [\"Result\", \"Event\"], \"skip\": 1}",
       "{\"pass\": true, \"headers\": [\"Result\", \"Event\"]}", 1, 0},
      {"{\"pass\": true, \"next-moves\": true, \"limit\": 1}",
       "{\"pass\": true, \"next-moves\": true, \"limit\": 1}", 0, 1},
      {"{\"white-move\": \"e4\", \"next-moves\": true}", "{\"white-move\": \"e4\", \"next-moves\": true}", 0, 0},
      {"{\"white\": \"Morphy\"}", "{\"white\": \"Morphy\"}", 0, 0},
      // Opening names: of the listed games, of each next move (from the first game that
      // played it), of the position (from the first match, which a later shard may hold).
      {"{\"pass\": true, \"headers\": [\"Event\"], \"next-moves\": true}",
       "{\"pass\": true, \"headers\": [\"Event\"], \"next-moves\": true}", 0, 0},
      {"{\"opening\": [\"italian game\", \"King's Indian\"], \"sub-fen\": \"8/8/8/8/8/5N2/8/8\", \"next-moves\": true}",
       "{\"opening\": [\"italian game\", \"King's Indian\"], \"sub-fen\": \"8/8/8/8/8/5N2/8/8\", \"next-moves\": true}", 0, 0},
      {"{\"sub-fen\": \"8/8/8/8/8/5N2/8/8\", \"next-moves\": true, \"headers\": true}",
       "{\"sub-fen\": \"8/8/8/8/8/5N2/8/8\", \"next-moves\": true, \"headers\": true}", 0, 0},
  };
  for (const auto& cuts : cuttings) {
    // Built once for each cutting, since it runs "make" for the whole text and for each shard.
    const Sharded s(cuts);
    for (const Case& c : cases) {
      const char* query = c.query;
      const dbtest::Run whole = run_program(s.f, "trovik whole.trovik " + quoted(query));
      // The arguments are skip, limit, milliseconds spent so far and shard count; the answers come
      // in on standard input.
      const dbtest::Run merged = run_program(s.f,
                                     "merge " + std::to_string(c.skip) + " " + std::to_string(c.limit) +
                                         " 41" + s.count_word(),
                                     s.answers(c.shardQuery));
      EXPECT_EQ(merged.status, 0) << query << s.count_word();
      EXPECT_EQ(merged.err, "") << query;
      // The times differ from run to run, so they are taken out on both sides before the
      // comparison.
      EXPECT_EQ(untimed(merged.out), untimed(whole.out)) << query << s.count_word();
      // The merged time is the one passed in plus one: 41 becomes 42. A time of 0 therefore still
      // gives a divisor for "moves/second".
      EXPECT_NE(merged.out.find("\n    \"processing time (ms)\": 42,\n"), std::string::npos)
          << merged.out;
    }
  }
}

// Orders and averages need more than the listed matches. The shards are asked for "sums" as well,
// and the whole database is not, so "merge" has to work the sums into its figures and leave an
// answer that looks like the plain one.
TEST(MergeCommand, FiguresOrdersAndCountsAsTheWholeDatabase) {
  // Ratings, half-known dates and moves played once (the fixture of the figures' tests),
  // cut so that equal dates and ratings lie in different shards.
  const std::string text = dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/figures.pgn");
  const std::vector<std::uint64_t> starts = game_starts(text);
  // The exact count pins the fixture: the cuts go up to starts[6], and another game in the file
  // would move the places where equal dates and ratings are parted.
  ASSERT_EQ(starts.size(), 7u);
  const std::vector<std::vector<std::uint64_t>> cuttings = {{0, starts[2], starts[4]}, {0, starts[1], starts[3], starts[6]}};
  // The whole file's query, and what each shard runs: no skip, a limit of skip + limit,
  // and "sums".
  struct Case {
    const char* query;
    // Averages cannot be merged by averaging them: one game at 2000 and three at 2400 make 2300,
    // not 2200. The sums let "merge" compute the figure over the games of all shards.
    const char* shardQuery;
    int skip, limit;
  } cases[] = {
      {R"({"pass": true, "next-moves": true})", R"({"pass": true, "next-moves": true, "sums": true})", 0, 0},
      {R"({"white-move": "e4", "next-moves": true, "limit": 1, "count": true})",
       R"({"white-move": "e4", "next-moves": true, "limit": 1, "count": true, "sums": true})", 0, 1},
      {R"({"streak": [{"white-move": "e4"}, {"pass": true}], "next-moves": true})",
       R"({"streak": [{"white-move": "e4"}, {"pass": true}], "next-moves": true, "sums": true})", 0, 0},
      {R"({"pass": true, "order": "date", "skip": 1, "limit": 3, "headers": ["Date"]})",
       R"({"pass": true, "order": "date", "limit": 4, "headers": ["Date"], "sums": true})", 1, 3},
      {R"({"pass": true, "order": "-date"})", R"({"pass": true, "order": "-date", "sums": true})", 0, 0},
      {R"({"pass": true, "order": "rating", "skip": 2})", R"({"pass": true, "order": "rating", "sums": true})", 2, 0},
      {R"({"pass": true, "order": "-rating", "limit": 2, "count": true})",
       R"({"pass": true, "order": "-rating", "limit": 2, "count": true, "sums": true})", 0, 2},
      {R"({"pass": true, "count": true, "skip": 5, "limit": 1})",
       R"({"pass": true, "count": true, "limit": 6, "sums": true})", 5, 1},
      {R"({"pass": true, "order": "-rating", "next-moves": true, "skip": 1, "limit": 2})",
       R"({"pass": true, "order": "-rating", "next-moves": true, "limit": 3, "sums": true})", 1, 2},
  };
  for (const auto& cuts : cuttings) {
    const Sharded s(cuts, text);
    for (const Case& c : cases) {
      const std::string shardQuery = c.shardQuery;
      const dbtest::Run whole = run_program(s.f, "trovik whole.trovik " + quoted(c.query));
      // Stops here if the query itself fails, since a comparison with an empty answer would say
      // nothing about the merge.
      ASSERT_EQ(whole.status, 0) << c.query << whole.err;
      const dbtest::Run merged = run_program(
          s.f, "merge " + std::to_string(c.skip) + " " + std::to_string(c.limit) + " 0" + s.count_word(),
          s.answers(shardQuery));
      EXPECT_EQ(merged.status, 0) << shardQuery << s.count_word() << merged.err;
      EXPECT_EQ(merged.err, "") << shardQuery;
      // Orders are compared along with the figures: matches with equal keys from different shards
      // must come out in the order the whole database gives them.
      EXPECT_EQ(untimed(merged.out), untimed(whole.out)) << c.query << " as " << shardQuery << s.count_word();
    }
  }
}

// Feeds two handwritten answers in compact form and compares the output byte for byte, so that
// layout, escapes and arithmetic are fixed without a database.
TEST(MergeCommand, FiguresAndTextAreWrittenAsTrovikWritesThem) {
  Folder f;
  // The name holds an escaped letter, quotes, a tab and a control byte. The letter must come out
  // as its two UTF-8 bytes, while the other three stay escaped.
  const std::string a =
      "{\"moves\": 3000, \"matches\": [{\"ofs\": 7, \"ply\": [1, 12], \"headers\": "
      "{\"White\": \"Caf\\u00e9 \\\"Q\\\"\\t\\u0001\", \"Event\": \"x\"}}], \"next moves\": "
      "[{\"move\": \"e4\", \"games\": 1, \"white wins\": 1, \"draws\": 0, \"black wins\": 0}]}";
  // This answer lists d4 before e4, although the first one knows e4 alone. The merged list goes by
  // games played: e4 has 1 + 2 = 3 and comes before d4 with 1.
  const std::string b =
      "{\"moves\": 1000, \"matches\": [{\"ofs\": 0, \"ply\": [], \"headers\": {}}], \"next moves\": "
      "[{\"move\": \"d4\", \"games\": 1, \"white wins\": 0, \"draws\": 1, \"black wins\": 0}, "
      "{\"move\": \"e4\", \"games\": 2, \"white wins\": 0, \"draws\": 0, \"black wins\": 2}]}";
  // White space between the documents is allowed; other tests join them with none.
  const dbtest::Run r = run_program(f, "merge 0 0 1 2", a + "\n" + b);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The moves add up to 3000 + 1000 = 4000, and the time is 1 + 1 = 2 ms, which gives 4000 * 1000
  // / 2 = 2000000 moves a second. Neither input has a "position", so it is the total of the next
  // moves: 3 + 1 = 4 games. The match at 7 stays before the one at 0, because matches without an
  // order key keep the order of the shards.
  EXPECT_EQ(r.out,
            "{\n    \"moves\": 4000,\n    \"match count\": 2,\n    \"moves/second\": 2000000,\n"
            "    \"processing time (ms)\": 2,\n    \"matches\":\n    [\n"
            "        { \"ofs\": 7, \"ply\": [1, 12], \"headers\": {\"White\": \"Caf\xC3\xA9 \\\"Q\\\"\\t\\u0001\", "
            "\"Event\": \"x\"} }, \n"
            "        { \"ofs\": 0, \"ply\": [], \"headers\": {} }\n    ],\n"
            "    \"next moves\":\n    [\n"
            "        { \"move\": \"e4\", \"games\": 3, \"white wins\": 1, \"draws\": 0, \"black wins\": 2 }, \n"
            "        { \"move\": \"d4\", \"games\": 1, \"white wins\": 0, \"draws\": 1, \"black wins\": 0 }\n"
            "    ],\n    \"position\": { \"games\": 4, \"white wins\": 1, \"draws\": 1, \"black wins\": 2 }\n}\n");
}

TEST(MergeCommand, WithHeadersEveryMatchListsItsTags) {
  // The second shard holds none of the tags the query names, so it was asked for none.
  Folder f;
  const std::string named =
      "{\"moves\": 1, \"matches\": [{\"ofs\": 1, \"ply\": [2], \"headers\": {\"Annotator\": \"A\"}}]}";
  const std::string bare = "{\"moves\": 1, \"matches\": [{\"ofs\": 3, \"ply\": [4]}]}";
  // Both cases pass 0 ms, which counts as 1, so 2 moves give 2000 a second.
  const std::string head = "{\n    \"moves\": 2,\n    \"match count\": 2,\n    \"moves/second\": 2000,\n"
                           "    \"processing time (ms)\": 1,\n    \"matches\":\n    [\n";
  struct Case {
    // The cases differ in the flag alone. With "--headers" a match that came without headers gets
    // an empty object; without the flag it is written as it came.
    const char* args;
    std::string listed;
  } cases[] = {
      {"--headers 0 0 0 2",
       "        { \"ofs\": 1, \"ply\": [2], \"headers\": {\"Annotator\": \"A\"} }, \n"
       "        { \"ofs\": 3, \"ply\": [4], \"headers\": {} }\n"},
      {"0 0 0 2",
       "        { \"ofs\": 1, \"ply\": [2], \"headers\": {\"Annotator\": \"A\"} }, \n"
       "        { \"ofs\": 3, \"ply\": [4] }\n"},
  };
  for (const Case& c : cases) {
    const dbtest::Run r = run_program(f, std::string("merge ") + c.args, named + bare);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.out, head + c.listed + "    ]\n}\n") << c.args;
  }
}

// Each input breaks one rule of the answers or the arguments. The message names the first shard at
// which the rule is broken, counted from 1, and "merge" ends with status 1.
TEST(MergeCommand, WhatIsNotTheShardsAnswersIsRefused) {
  Folder f;
  const std::string answer = "{\"moves\": 1, \"matches\": [{\"ofs\": 1, \"ply\": [2]}]}";
  // The largest total accepted is 17592186044416, which is 2 to the power of 44. Shard 1 may reach
  // it, and one more from shard 2 is refused, whether it belongs to the same move or to another,
  // since the position adds up all moves. Two counts of 9223372036854775808 would wrap around to 0
  // in 64 bits, so a count has to be checked before it is added.
  const std::string Counts = "its counts are larger than any database holds\n";
  // An explorer's answer of one move played in that many games, all won by White.
  auto Explored = [](const std::string& move, const std::string& games) {
    return "{\"moves\": 1, \"matches\": [], \"next moves\": [{\"move\": \"" + move +
           "\", \"games\": " + games + ", \"white wins\": " + games +
           ", \"draws\": 0, \"black wins\": 0}]}";
  };
  // Expected for a wrong number of arguments, for "--headers" given twice or not in first place,
  // for zero or negative shards, and for a number that does not fit 64 bits (18446744073709551616
  // is 2 to the power of 64).
  const std::string usage =
      "Usage: veltrane merge [--headers] SKIP LIMIT MS SHARDS (the shards' answers on standard "
      "input)\n";
  struct Case {
    const char* args;
    // Byte positions count from 0 at the start of a shard's answer. The text cut off after "moves"
    // is 10 bytes long, so the fault lies at byte 10, its end; 1e999 fills bytes 10 to 14 and is
    // reported at its last digit. The place of a key matters too: "order key" is accepted after
    // "ply" and refused before it.
    std::string input, err;
  } cases[] = {
      {"0 0 0", answer, usage},
      {"0 0", answer, usage},
      {"0 0 0 --headers 1", answer, usage},
      {"--headers --headers 0 0 0 1", answer, usage},
      {"0 0 0 0", answer, usage},
      {"0 0 0 1 1", answer, usage},
      {"0 0 0 -1", answer, usage},
      {"0 0 0 1x", answer, usage},
      {"0 0 0 18446744073709551616", answer, usage},
      {"0 0 0 2", answer, "Invalid shard answers: shard 2: no answer document\n"},
      {"0 0 0 1", answer + answer, "Invalid shard answers: more answer documents than shards\n"},
      {"0 0 0 1", answer + " junk", "Invalid shard answers: more answer documents than shards\n"},
      {"0 0 0 1", "[1, 2]", "Invalid shard answers: shard 1: not an answer document\n"},
      {"0 0 0 1", "8", "Invalid shard answers: shard 1: not an answer document\n"},
      {"0 0 0 1", "\"x\"", "Invalid shard answers: shard 1: not an answer document\n"},
      {"0 0 0 1", "null", "Invalid shard answers: shard 1: not an answer document\n"},
      {"0 0 0 1", "{\"moves\": -1, \"matches\": []}", "Invalid shard answers: shard 1: not an answer document\n"},
      {"0 0 0 1", "{\"moves\": 1, \"matches\": [{\"ofs\": \"1\", \"ply\": []}]}",
       "Invalid shard answers: shard 1: a match is not one\n"},
      {"0 0 0 1", "{\"moves\": 1, \"matches\": [{\"ofs\": 1, \"ply\": [], \"extra\": 1}]}",
       "Invalid shard answers: shard 1: a match is not one\n"},
      {"0 0 0 1", "{\"moves\": 1, \"matches\": [{\"ofs\": 1, \"ply\": [], \"headers\": {\"A\": 1}}]}",
       "Invalid shard answers: shard 1: a match is not one\n"},
      {"0 0 0 2", answer + "{\"moves\": 1, \"matches\": [], \"next moves\": []}",
       "Invalid shard answers: shard 2: only some answers list next moves\n"},
      {"0 0 0 1", "{\"moves\": 1, \"matches\": [], \"next moves\": [{\"move\": \"e4\"}]}",
       "Invalid shard answers: shard 1: its \"next moves\" is not a list of moves\n"},
      {"0 0 0 1",
       "{\"moves\": 1, \"matches\": [], \"next moves\": [{\"games\": 1, \"games\": 1, "
       "\"white wins\": 1, \"draws\": 0, \"black wins\": 0}]}",
       "Invalid shard answers: shard 1: its \"next moves\" is not a list of moves\n"},
      {"0 0 0 1",
       "{\"moves\": 1, \"matches\": [], \"next moves\": [{\"move\": \"e4\", \"games\": 1, "
       "\"white wins\": 1, \"draws\": 0, \"black wins\": 0, \"average rating\": 2000}]}",
       "Invalid shard answers: shard 1: its figures come without their sums (the shards' query needs \"sums\": true)\n"},
      {"0 0 0 1",
       "{\"moves\": 1, \"matches\": [], \"next moves\": [{\"move\": \"e4\", \"games\": 1, "
       "\"white wins\": 1, \"draws\": 0, \"black wins\": 0, \"sums\": [1, 2, 3]}]}",
       "Invalid shard answers: shard 1: its \"sums\" are not the sums of figures\n"},
      {"0 0 0 1",
       "{\"moves\": 1, \"matches\": [], \"next moves\": [], \"position\": {\"games\": 1, "
       "\"white wins\": 1, \"draws\": 0, \"black wins\": 0, \"sums\": [-1, 0, 0, 0, 0, 0, 0, 0]}}",
       "Invalid shard answers: shard 1: its \"sums\" are not the sums of figures\n"},
      {"0 0 0 1",
       "{\"moves\": 1, \"matches\": [], \"next moves\": [], \"position\": {\"games\": 1, "
       "\"white wins\": 1, \"draws\": 0, \"black wins\": 0, \"sums\": [1, 99999999999999999, 0, 0, 0, 0, 0, 0]}}",
       "Invalid shard answers: shard 1: its \"sums\" are not the sums of figures\n"},
      {"0 0 0 1", "{\"moves\": 1, \"matches\": [{\"ofs\": 1, \"ply\": [], \"order key\": 1}, {\"ofs\": 2, \"ply\": []}]}",
       "Invalid shard answers: shard 1: only some matches carry an order key\n"},
      {"0 0 0 1", "{\"moves\": 1, \"matches\": [{\"ofs\": 1, \"ply\": [], \"order key\": \"1\"}]}",
       "Invalid shard answers: shard 1: a match is not one\n"},
      {"0 0 0 1", "{\"moves\": 1, \"matches\": [{\"ofs\": 1, \"order key\": 1, \"ply\": []}]}",
       "Invalid shard answers: shard 1: a match is not one\n"},
      {"0 0 0 2", "{\"moves\": 1, \"total matches\": 3, \"matches\": []}" + answer,
       "Invalid shard answers: shard 2: only some answers give \"total matches\"\n"},
      {"0 0 0 1", "{\"moves\": 1, \"total matches\": \"3\", \"matches\": []}",
       "Invalid shard answers: shard 1: not an answer document\n"},
      // Counts that no database holds, or that would overflow when summed, are refused.
      {"0 0 0 2", "{\"moves\": 18446744073709551615, \"matches\": []}" + answer,
       "Invalid shard answers: shard 1: " + Counts},
      {"0 0 0 2", "{\"moves\": 17592186044416, \"matches\": []}" + answer,
       "Invalid shard answers: shard 2: " + Counts},
      {"0 0 0 2",
       "{\"moves\": 1, \"total matches\": 9223372036854775808, \"matches\": []}"
       "{\"moves\": 1, \"total matches\": 9223372036854775808, \"matches\": []}",
       "Invalid shard answers: shard 1: " + Counts},
      {"0 0 0 2", Explored("e4", "9223372036854775808") + Explored("e4", "9223372036854775808"),
       "Invalid shard answers: shard 1: " + Counts},
      {"0 0 0 2", Explored("e4", "17592186044416") + Explored("e4", "1"),
       "Invalid shard answers: shard 2: " + Counts},
      {"0 0 0 2", Explored("e4", "17592186044416") + Explored("d4", "1"),
       "Invalid shard answers: shard 2: " + Counts},
      // A text that is not JSON is named in the merge's words.
      {"0 0 0 1", "{\"moves\": ", "Invalid shard answers: shard 1: not a JSON text at byte 10 of its answer\n"},
      {"0 0 0 1", "xyz", "Invalid shard answers: shard 1: not a JSON text at byte 0 of its answer\n"},
      {"0 0 0 1", "{\"moves\": 1e999, \"matches\": []}",
       "Invalid shard answers: shard 1: a number too large at byte 14 of its answer\n"},
  };
  for (const Case& c : cases) {
    const dbtest::Run r = run_program(f, std::string("merge ") + c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.args << " " << c.input;
    // Nothing may be written before the last answer has been checked: several cases have a good
    // first shard and a bad second one, and the output must still be empty.
    EXPECT_EQ(r.out, "") << c.args << " " << c.input;
    EXPECT_EQ(r.err, c.err) << c.args << " " << c.input;
  }
}

// The answers are merged as they come: a shard that lists four million matches (96 MB)
// is merged within a memory limit far below that, and input that never ends as JSON is
// refused at its first byte, not read whole first. (The sanitizers' allocator is held to
// the largest allocation instead of the address space.)
TEST(MergeCommand, AnswersAreReadAsTheyCome) {
  Folder f;
  // The limit of the plain build is in units of 1024 bytes, so 80000 is about 82 MB for the
  // process, less than the input of 96 MB.
  const std::string limit = std::getenv("VELTRANE_SANITIZE")
                                ? "export ASAN_OPTIONS=max_allocation_size_mb=80:detect_leaks=1; "
                                : "ulimit -v 80000; ";
  struct Case {
    // Shell text put in front of the program. The repeated line is 24 bytes with its line feed,
    // and 4000000 of them make the 96 MB. Each ends in a comma, so the last printf adds one more
    // match to close the list properly.
    std::string before, out, err;
    int status;
  } cases[] = {
      {"(printf '{\"moves\": 1, \"matches\": ['; yes '{\"ofs\": 1, \"ply\": [2]},' | head -n 4000000; "
       "printf '{\"ofs\": 2, \"ply\": [3]}]}') |",
       "{\n    \"moves\": 1,\n    \"match count\": 1,\n    \"moves/second\": 1000,\n"
       "    \"processing time (ms)\": 1,\n    \"matches\":\n    [\n        { \"ofs\": 1, \"ply\": [2] }\n"
       "    ]\n}\n",
       "", 0},
      {"cat /dev/zero |", "", "Invalid shard answers: shard 1: not a JSON text at byte 0 of its answer\n", 1},
  };
  for (const Case& c : cases) {
    RunRequest req;
    // A limit of 1 for one shard: the first match is written and counted, and the others are read
    // and dropped without being kept.
    req.args = "merge 0 1 0 1";
    req.dir = f.path;
    // The limit has to stand before the pipeline, so that the shell sets it first and the program
    // inherits it.
    req.before = limit + c.before;
    req.seconds = 30;
    const dbtest::Run r = run_binary(req);
    EXPECT_EQ(r.status, c.status) << c.before;
    EXPECT_EQ(r.out, c.out) << c.before;
    // /dev/zero never ends, so this message can appear only if the input is judged while it is
    // being read.
    EXPECT_EQ(r.err, c.err) << c.before;
  }
}

// Games that end in every way the scanner knows, and some it joins or skips.
const char* const OddGames =
    "[Event \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n\n"
    "[Event \"B no result\"]\n\n1. d4 d5 2. c4\n\n"
    "[Event \"C variant\"]\n[Variant \"Chess960\"]\n[Result \"1-0\"]\n\n1. e4 e5 1-0\n\n"
    "[Event \"D\"]\n[Result \"0-1\"]\n\n1. e4 e5 2. Ke2 {a comment\n\n[Event \"in it\"]\n} 0-1 {after}\n\n"
    "[Event \"E tags only\"]\n[Result \"*\"]\n\n"
    "[Event \"F\"]\r\n[Result \"1/2-1/2\"]\r\n\r\n1. c4 c5 1/2-1/2\r\n"
    "[Event \"G no blank line\"]\n[Result \"*\"]\n\n1. g3 g6 *\n\n"
    "[Event \"H\"]\n[Result \"1-0\"]\n\n1. e4 {open comment\n1-0\n\n[Event \"I\"]\n} e5 2. Qh5 1-0\n\n"
    "[Event \"J\"]\n[Result \"0-1\"]\n\n1. f3 e5 2. g4 Qh4# 0-1";

// Runs "cuts" and reads its output, one offset to a line. The caller still has to check that there
// is at least one cut.
std::vector<std::uint64_t> cuts_of(const Folder& f, const std::string& file, std::size_t n) {
  const dbtest::Run r = run_program(f, "cuts " + file + " " + std::to_string(n));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::uint64_t> cuts;
  std::size_t from = 0;
  // Takes text up to each line feed; what follows the last one is not parsed.
  for (std::size_t nl; (nl = r.out.find('\n', from)) != std::string::npos; from = nl + 1)
    cuts.push_back(std::stoull(r.out.substr(from, nl - from)));
  // Fails if the output does not end with a line feed, since a last line without one would
  // otherwise be dropped unnoticed.
  EXPECT_EQ(from, r.out.size()) << r.out;
  return cuts;
}

TEST(CutsCommand, ShardsCutWhereItSaysAnswerAsTheWholeFile) {
  struct Case {
    const char* name;
    std::string text;
  } files[] = {{"golden", dbtest::read_file(GoldenPgn)}, {"odd", OddGames}};
  for (const Case& c : files) {
    Folder f;
    f.put("games.pgn", c.text);
    // One shard is the whole file, and 1000 asks for more shards than the odd file has games.
    for (std::size_t n : {1, 2, 3, 5, 1000}) {
      const std::vector<std::uint64_t> cuts = cuts_of(f, "games.pgn", n);
      ASSERT_FALSE(cuts.empty()) << c.name << " " << n;
      EXPECT_EQ(cuts[0], 0u);
      // N is an upper bound: a file with fewer games than that gives fewer cuts.
      EXPECT_LE(cuts.size(), n);
      for (std::size_t k = 1; k < cuts.size(); ++k) {
        EXPECT_GT(cuts[k], cuts[k - 1]) << c.name << " " << n;
        // A cut is never before its even share of the file. The odd text is 520 bytes long, so for
        // two shards the share is 260 and the cut falls on the next game start, 335.
        EXPECT_GE(cuts[k], c.text.size() * k / n) << c.name << " " << n;
      }
      const Sharded s(cuts, c.text);
      // Neither query skips or limits, so the shards can be asked the same as the whole file.
      for (const char* query : {"{\"pass\": true, \"headers\": true}", "{\"pass\": true, \"next-moves\": true}"}) {
        const dbtest::Run whole = run_program(s.f, "trovik whole.trovik " + quoted(query));
        const dbtest::Run merged = run_program(s.f, "merge 0 0 0" + s.count_word(), s.answers(query));
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(untimed(merged.out), untimed(whole.out)) << c.name << s.count_word();
      }
    }
  }
  // Every game the odd file's scanner starts and reads is a cut, also at an "[Event" line
  // inside a comment (the scanner starts a game there, as it does in the whole file); the
  // skipped variant (C) and F, which the scanner reads with the tags-only game E, are not.
  Folder f;
  f.put("odd.pgn", OddGames);
  // Behind a result line a cut is the byte after the line feed (48, 245, 335, 386, 468). Where a
  // skipped or unfinished game comes before, it is the "[Event" itself (159, 215, 440). Game F
  // would begin at 282 and the variant at 88; neither is listed.
  const std::vector<std::uint64_t> expected = {0, 48, 159, 215, 245, 335, 386, 440, 468};
  EXPECT_EQ(cuts_of(f, "odd.pgn", 1000), expected);
}

// An empty file still gives the cut 0, that is, one empty shard. The names with a blank are quoted
// for the shell, so that they arrive as one argument.
TEST(CutsCommand, EmptyFilesAndBadArgumentsAreAnsweredInWords) {
  Folder f;
  f.put("empty.pgn", "");
  f.put("my games.pgn", OddGames);
  // Zero, a negative number, trailing letters, a second number and no number at all get this same
  // answer.
  const std::string usage = "Usage: veltrane cuts FILE.pgn N (N: the most shards, at least 1)\n";
  struct Case {
    const char* args;
    int status;
    std::string out, err;
  } cases[] = {
      {"empty.pgn 4", 0, "0\n", ""},
      {"'my games.pgn' 2", 0, "0\n335\n", ""},
      {"'my games.pgn' 0", 1, "", usage},
      {"'my games.pgn' -2", 1, "", usage},
      {"'my games.pgn' 2x", 1, "", usage},
      {"'my games.pgn' 2 3", 1, "", usage},
      {"'my games.pgn'", 1, "", usage},
      {"missing.pgn 2", 1, "", "Could not mmap() missing.pgn: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const dbtest::Run r = run_program(f, std::string("cuts ") + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// The expected messages are not written out. They are taken from "trovik" and "games" run on the
// same query, so "check" must agree with both, in text and in status, whatever the wording is.
TEST(CheckCommand, SaysWhatTrovikAndGamesSayOfTheQuery) {
  Folder f;
  f.put("games.pgn", dbtest::read_file(GoldenPgn));
  // "check" takes no database, but the two commands it is compared with do.
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  // Good queries, queries that draw warnings, and broken ones, among them a leading byte order
  // mark, a byte that is not UTF-8, an unclosed object, and blanks alone.
  const char* queries[] = {
      "{\"pass\": true}",
      "{\"white\": \"Morphy\", \"headers\": [\"Event\"]}",
      "{}",
      "{\"limit\": 3, \"foo\": 1}",
      "{\"sequence\": []}",
      "\xEF\xBB\xBF{\"pass\": true}",
      "{material: \"KQK\"}",
      "{\"pass\": true",
      "{\"white\": \"\xff\"}",
      "[1, 2]",
      "{\"next-moves\": 1, \"pass\": true}",
      "{\"skip\": -1, \"pass\": true}",
      "{\"sub-fen\": \"9/8/8/8/8/8/8/8\"}",
      "   ",
  };
  for (const char* query : queries) {
    // Through a file, so that the query is exactly its bytes.
    f.put("query.json", query);
    const dbtest::Run check = run_program(f, "check \"$(cat query.json)\"");
    const dbtest::Run trovik = run_program(f, "trovik games.trovik \"$(cat query.json)\"");
    const dbtest::Run games = run_program(f, "games games.trovik \"$(cat query.json)\"");
    // Standard output stays empty for good queries too: what "check" has to say goes to standard
    // error, and the status tells the rest.
    EXPECT_EQ(check.out, "") << query;
    EXPECT_EQ(check.err, trovik.err) << query;
    EXPECT_EQ(check.status, trovik.status) << query;
    EXPECT_EQ(check.err, games.err) << query;
    EXPECT_EQ(check.status, games.status) << query;
  }
  // In the command loop the warnings are answer lines, as trovik gives them there.
  const dbtest::Run loop = run_program(f, "", "check {\"foo\": 1}\ncheck [\nisready\n");
  // The closing "readyok" shows that the loop goes on after the broken query in its second line.
  EXPECT_EQ(loop.out,
            "info string Warning: unknown query key \"foo\" ignored\n"
            "info string Warning: the query has no condition: no game matches it\nreadyok\n");
  // A result of 0 from rfind with start 0 means that the text begins with these words; what the
  // JSON parser adds after them is left open.
  EXPECT_EQ(loop.err.rfind("Invalid query: not JSON: ", 0), 0u) << loop.err;
}

}  // namespace
