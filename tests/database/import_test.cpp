// The import on several threads gives what one scan in order gives, for every text: the
// same record bytes, reports, counts and skipped games, whatever the thread count and
// wherever the cuts fall (in comments, variations, skipped or broken games, ...).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/pgn/recorder.h"
#include "database/index/index.h"
#include "database/index/writer.h"
#include "db_helpers.h"

using Trovik::Common::MemoryWriter;
using Trovik::Indexing::IndexWriter;
using Trovik::Indexing::describe_game;
using Trovik::Pgn::GameRecorder;
using Trovik::Pgn::GameSink;
using Trovik::Pgn::GameText;
using Trovik::Pgn::ScanCounters;

namespace {

using namespace std::string_literals;

using dbtest::expect_same_as_one_scan;
using dbtest::import;
using dbtest::Outcome;

// Games and parts of games in which a line opening tags stands where no game starts.
const std::vector<std::string> Parts = {
    "[Event \"a\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n"s,
    "[Event \"comment\"]\n\n1. d4 {a comment\n[Event \"inside\"]\n\n1. e4 *\n} d5 2. c4 0-1\n\n"s,
    "[Event \"variations\"]\n\n1. e4 (1. d4 (1. c4\n[Event \"x\"]\n) d5\n[Site \"y\"]\n) e5 *\n\n"s,
    "[Event \"no result\"]\n\n1. e4 e5 2. Nf3\n[Event \"next\"]\n\n1. c4 1/2-1/2\n\n"s,
    "[Event \"crlf\"]\r\n[Result \"*\"]\r\n\r\n1. e4 c5 2. Nf3 d6 *\r\n\r\n"s,
    "[Event \"nul\"]\n\n1. e4 \0 e5 *\n\0\0\n[Event \"after nul\"]\n\n1. f4 *\n\n"s,
    "[Event \"fen\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 Kd7 1-0\n\n"s,
    "[Event \"chess960\"]\n[Variant \"Chess960\"]\n\n1. e4 e5\n[Site \"z\"]\n1-0\n\n"s,
    "[Event \"bad move\"]\n\n1. e4 e5 2. Ke3 *\n\n"s,
    "[Event \"lenient\"]\n\n1. e2-e4 e7e5 2. Ng1f3 *\n\n"s,
    "1. e4 {no tags} e5 *\n\n\n\n"s,
    "[Event \"result line\"] 1. e4 * \n  \n\t[Event \"tabs\"]\n1. d4 *\n"s,
};

TEST(Import, EveryCutGivesTheResultOfOneScan) {
  const std::size_t n = Parts.size();
  // Every part between two of every other one (every cut a candidate), then all of them,
  // with and without a final line feed.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      expect_same_as_one_scan(Parts[i] + Parts[j] + Parts[i],
                              "parts " + std::to_string(i) + ", " + std::to_string(j), {3, 15},
                              {1, 5});
  std::string all;
  for (const std::string& part : Parts)
    all += part;
  expect_same_as_one_scan(all, "all parts");
  expect_same_as_one_scan(all + "[Event \"last\"]\n\n1. e4 e5 1-0", "no final line feed");
  expect_same_as_one_scan(all + "[Event \"last\"]\n\n1. e4 e5 2. Nf", "ends in a word");
  std::string untagged;  // no line opens tags for megabytes: cuts fall anywhere
  for (int i = 0; i < 60000; ++i)
    untagged += "1. e4 {x} e5 (1... c5) 2. Nf3 " + std::string(i % 3 ? "1-0" : "*") + "\n\n";
  expect_same_as_one_scan(untagged, "no tags", dbtest::AllThreads, {0, 100000});
}

TEST(Import, BrokenGamesAreTheOnesOfOneScan) {
  std::string all;
  for (const std::string& part : Parts)
    all += part;
  // Broken games after cuts that hold, "broken games" inside a comment that a cut sees as
  // a game, a broken game whose skipped text holds lines that open tags inside a comment
  // and a rest-of-line comment, and comments to the line's end around cuts.
  // (The parts hold two broken games: one with a wrong move, and one whose variation is
  // still open at a line that opens a tag.)
  struct Case {
    std::string text;
    std::int64_t skipped;
  } cases[] = {
      {all + "[Event \"broken\"]\n\n1. e4 e5 Nf3 *\n\n" + all, 5},
      {all + "[Event \"c\"]\n\n1. e4 {\n[Event \"d\"]\n\n1. e4 e5 Nf3 *\n} *\n\n" + all, 5},
      {"1x. e4 *\n" + all, 3},
      {all + "1. e4 e5 Nf3 {\n[%clk 0:01]} ; [Event \"x\"]\n\n[Event \"y\"]\n1. d4 *\n" + all, 5},
      {all + "; [Event \"x\"]\n[Event \"y\"] ; [Site \"z\"]\n\n1. d4 ; 1. e4 {\n2. c4 *\n" + all, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import(c.text, 1, c.text.size()).stats.skipped, c.skipped) << c.text.substr(0, 40);
    expect_same_as_one_scan(c.text, c.text.substr(0, 40));
  }
}

// Adds every stored game to the index writer on its own, as the games come.
struct OneByOne : GameSink {
  OneByOne(const std::string& t) : text(t), index("games.pgn", t.size()) {}
  void game(const GameText& g) override {
    std::ostringstream log;
    std::size_t corrected = 0;
    std::string fault;
    if (const std::size_t size = recorder->record(g, records, log, corrected, fault))
      index.add(describe_game(g.text, g.textEnd, std::uint64_t(g.text - text.data()),
                                      recorder->last_record(), size, recorder->last_opening()));
  }
  const std::string& text;
  std::unique_ptr<GameRecorder> recorder = std::make_unique<GameRecorder>();
  MemoryWriter records;
  IndexWriter index;
};

TEST(Import, IndexOfChunksIsTheIndexOfGamesAddedOneByOne) {
  std::string all;
  for (const std::string& part : Parts)
    all += part;
  all += all;
  OneByOne single(all);
  ScanCounters counters;
  Trovik::Pgn::scan(all.data(), all.data() + all.size(), 0, single, counters);
  single.index.confirm_copies(dbtest::to_words(single.records.bytes).data(), 1);
  const std::vector<std::uint8_t> expected = single.index.bytes();
  for (std::size_t threads : {1, 3, 15})
    for (std::size_t chunkSize : {1, 100, 100000})
      EXPECT_TRUE(import(all, threads, chunkSize).index == expected) << threads << " " << chunkSize;
}

TEST(Import, FirstOffsetGoesToTheFirstGameOnly) {
  const std::string two = "[Event \"a\"]\n\n1. e4 *\n\n[Event \"b\"]\n\n1. d4 1-0\n";
  const Outcome r = import(two, 3, 1, 0x0102030405060708ULL);
  ASSERT_EQ(r.bytes.size(), 28u);
  EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.begin() + 8),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r.bytes[14 + 7], two.find("\n[Event \"b\""));
}

}  // namespace
