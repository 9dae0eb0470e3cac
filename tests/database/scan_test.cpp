// Database scan: query semantics on a small fixture, the answer document, and record
// boundaries: every record scanned exactly once for every chunk count, and threads
// sharing the chunks give the answer of one scan.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "board/movegen.h"
#include "board/position.h"
#include "db_helpers.h"

namespace {

const std::string Fixture =
    "[Event \"G1\"]\n1. e4 c5 2. Nf3 d6 1-0\n\n"
    "[Event \"G2\"]\n1. f3 e5 2. g4 Qh4# 0-1\n\n"
    "[Event \"G3\"]\n1. e4 e6 2. d4 c5 1/2-1/2\n\n"
    "[Event \"G4\"]\n*\n\n"
    "[Event \"G5\"]\n1. e4 e5 2. Qh5 Qh4 3. Qxh4 1-0\n\n"
    "[Event \"G6\"]\n1. a4 b5 2. axb5 a6 3. bxa6 Bb7 4. axb7 Nc6 5. bxa8=Q 0-1\n";

// A game's offset: the byte after the line feed that ended the game before it.
std::string ofs(int game) {
  return game == 1 ? "0" : std::to_string(Fixture.find("[Event \"G" + std::to_string(game)) - 1);
}

const std::vector<std::uint16_t>& fixture() {
  static const std::vector<std::uint16_t> words = dbtest::to_words(dbtest::make_bytes(Fixture));
  return words;
}

TEST(DatabaseScan, QuerySemantics) {
  struct Case {
    const char* query;
    std::string expected;
  } cases[] = {
      {R"({"result": "1-0"})", ofs(1) + ":0;" + ofs(5) + ":0;"},
      {R"({"stm": "black"})", ofs(1) + ":1;" + ofs(2) + ":1;" + ofs(3) + ":1;" + ofs(5) + ":1;" + ofs(6) + ":1;"},
      {R"({"result-type": "mate"})", ofs(2) + ":4;"},
      {R"({"sequence": [{"white-move": "e4"}, {"black-move": "c5"}]})", ofs(1) + ":0,1;" + ofs(3) + ":0,3;"},
      {R"({"streak": [{"white-move": "e4"}, {"black-move": "c5"}]})", ofs(1) + ":0,1;"},
      {R"({"captured": "Q"})", ofs(5) + ":4;"},
      {R"({"captured": "R"})", ofs(6) + ":8;"},
      {R"({"captured": "p", "moved": "P", "stm": "white"})", ofs(6) + ":2;"},
      {R"({"sequence": [{"white-move": "e4"}, {"result": "1-0"}]})", ofs(1) + ":0,1;" + ofs(5) + ":0,1;"},
      {R"({"sequence": [{"result": "1/2-1/2"}, {"black-move": "c5"}, {"pass": 1}]})", ofs(3) + ":0,3,4;"},
      {R"({"material": "KQRRBBNNPPPPPPPPKRRBBNNPPPPPPPP"})", ofs(5) + ":5;"},
      {R"({"imbalance": "QRBPv"})", ofs(6) + ":9;"},
      {R"({"sub-fen": "8/8/8/8/6Pq/5P2/8/8", "stm": "white"})", ofs(2) + ":4;"},
      {R"({"white-move": ["Qxh4", "bxa8=R"]})", ofs(5) + ":4;" + ofs(6) + ":8;"},
      {R"({"black-move": "Bb7", "sub-fen": "8/8/P7/8/8/8/8/8"})", ofs(6) + ":5;"},
      {R"({"skip": 3})", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dbtest::matches(fixture(), c.query), c.expected) << c.query;
}

TEST(DatabaseScan, MateAndStalemateAtTheFinalPosition) {
  const std::string pgn =
      "1. e3 a5 2. Qh5 Ra6 3. Qxa5 h5 4. h4 Rah6 5. Qxc7 f6 6. Qxd7+ Kf7 7. Qxb7 Qd3 "
      "8. Qxb8 Qh7 9. Qxc8 Kg6 10. Qe6 1/2-1/2\n"
      "1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# 1-0\n"
      "1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 *\n";
  const std::vector<std::uint16_t> words = dbtest::to_words(dbtest::make_bytes(pgn));
  const std::string second = std::to_string(pgn.find("1. e4"));
  EXPECT_EQ(dbtest::matches(words, R"({"result-type": "stalemate"})"), "0:19;");
  EXPECT_EQ(dbtest::matches(words, R"({"result-type": "mate"})"), second + ":7;");
  EXPECT_EQ(dbtest::matches(words, R"({"result-type": "mate", "stm": "black"})"), second + ":7;");
}

TEST(DatabaseScan, AnswerDocument) {
  EXPECT_EQ(dbtest::answer(fixture(), R"({"result": ["1-0", "0-1"], "skip": 1, "limit": 2})"),
            "{\n    \"moves\": 17,\n    \"match count\": 2,\n    \"moves/second\": 17000,\n"
            "    \"processing time (ms)\": 1,\n    \"matches\":\n    [\n"
            "        { \"ofs\": " + ofs(2) + ", \"ply\": [0] }, \n"
            "        { \"ofs\": " + ofs(5) + ", \"ply\": [0] }\n    ]\n}");
  EXPECT_EQ(dbtest::answer(fixture(), R"({"skip": 9, "pass": 0})"),
            "{\n    \"moves\": 26,\n    \"match count\": 0,\n    \"moves/second\": 26000,\n"
            "    \"processing time (ms)\": 1,\n    \"matches\":\n    [\n    ]\n}");
}

TEST(DatabaseScan, LimitKeepsTheFirstMatchesOfTheFile) {
  std::string pgn;
  for (int i = 0; i < 40; ++i)
    pgn += "1. e4 e5 2. Nf3 *\n";
  const std::vector<std::uint16_t> words = dbtest::to_words(dbtest::make_bytes(pgn));
  // Each of 4 chunks stops after 12 of its own matches; the first 10 after 2 are listed.
  const auto listed = [&](std::size_t chunks) {
    const std::string doc = dbtest::answer(words, R"({"pass": 1, "limit": 10, "skip": 2})", chunks);
    return doc.substr(doc.find("\"matches\""));
  };
  EXPECT_EQ(listed(4), listed(1));
  EXPECT_EQ(listed(1).find("{ \"ofs\": 36,"), 25u);  // the third game of the file comes first
  EXPECT_NE(listed(1).find("{ \"ofs\": 198,"), std::string::npos);
  EXPECT_EQ(listed(1).find("{ \"ofs\": 216,"), std::string::npos);
}

// A record of a crafted database: offset, result word, moves (any nonzero words).
void put_record(std::vector<std::uint16_t>& w, std::uint64_t ofs, std::uint16_t result,
                const std::vector<std::uint16_t>& moves) {
  for (int i = 0; i < 4; ++i) {  // big-endian bytes read as little-endian words
    const unsigned hi = unsigned(ofs >> (56 - 16 * i)) & 0xFF, lo = unsigned(ofs >> (48 - 16 * i)) & 0xFF;
    w.push_back(std::uint16_t(hi | lo << 8));
  }
  w.push_back(result);
  w.insert(w.end(), moves.begin(), moves.end());
  w.push_back(0);
}

// Random legal games of `plies` plies or until no move is left, as database records;
// captures thin the material out, so many material codes come up.
std::vector<std::uint16_t> random_games(int games, int plies) {
  std::mt19937 rng(20261225);
  std::vector<std::uint16_t> w;
  for (int g = 0; g < games; ++g) {
    StateListPtr states(new std::deque<StateInfo>(1));
    Position pos;
    pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &states->back(), nullptr);
    std::vector<std::uint16_t> moves;
    for (int p = 0; p < plies; ++p) {
      const MoveList<LEGAL> legal(pos);
      if (!legal.size())
        break;
      const Move m = legal.begin()[rng() % legal.size()].move;
      moves.push_back(std::uint16_t(m));
      states->emplace_back();
      pos.do_move(m, states->back(), pos.gives_check(m));
    }
    put_record(w, std::uint64_t(g) * 100, 1 + g % 4, moves);
  }
  return w;
}

// A list of material codes matches each game where the first of its codes to come up
// does: checked against each code alone, with lists long enough that the codes' keys
// share the slots of their table.
TEST(DatabaseScan, MaterialListsMatchWhereTheirFirstCodeDoes) {
  const std::vector<std::uint16_t> words = random_games(200, 250);
  std::vector<std::string> codes;
  for (const char* pieces : {"R", "Q", "B", "N", "RB", "RN", "QR"})
    for (int w = 0; w <= 6; ++w)
      for (int b = 0; b <= 6; ++b)
        codes.push_back("K" + std::string(pieces) + std::string(w, 'P') + "K" + std::string(pieces) +
                        std::string(b, 'P'));
  for (std::size_t n : {std::size_t(2), std::size_t(7), std::size_t(60), codes.size()}) {
    std::map<std::uint64_t, std::uint64_t> first;  // game offset -> ply
    std::string list;
    for (std::size_t i = 0; i < n; ++i) {
      list += std::string(i ? ", " : "") + "\"" + codes[i] + "\"";
      for (const Trovik::ThreadRecord& d : dbtest::run_query(words, "{\"material\": \"" + codes[i] + "\"}", 1))
        for (const Trovik::MatchingGame& g : d.matches)
          if (!first.count(g.ofs) || first[g.ofs] > g.plies[0])
            first[g.ofs] = g.plies[0];
    }
    std::string expected;
    for (const auto& [ofs, ply] : first)
      expected += std::to_string(ofs) + ":" + std::to_string(ply) + ";";
    EXPECT_EQ(dbtest::matches(words, "{\"material\": [" + list + "]}"), expected) << n << " codes";
    EXPECT_FALSE(first.empty()) << n << " codes";
  }
}

// The games found by a query that matches every record at ply 0, and the moves counted.
std::pair<std::string, std::uint64_t> every_record(const std::vector<std::uint16_t>& w,
                                                   std::size_t chunks) {
  std::pair<std::string, std::uint64_t> r;
  for (const Trovik::ThreadRecord& d : dbtest::run_query(w, R"({"pass": 1})", chunks)) {
    r.second += d.movesScanned;
    for (const Trovik::MatchingGame& g : d.matches)
      r.first += std::to_string(g.ofs) + " ";
  }
  return r;
}

TEST(DatabaseScan, EveryRecordOnceForEveryChunkCount) {
  // Short records and offsets whose 16-bit words are 0 in every combination, so that
  // chunk starts fall on every word of such records.
  const std::uint64_t offsets[] = {0, 1, 0x10000, 0xFFFF0000, 0x100000000ULL, 0x1000000000000ULL,
                                   0x0001000000010000ULL, 0xFFFF000000000000ULL, 0x0000FFFF0000FFFFULL};
  std::vector<std::uint16_t> w;
  std::string expected;
  std::uint64_t moves = 0;
  for (int i = 0; i < 90; ++i) {
    const std::size_t n = std::size_t(i % 4 == 3 ? i % 11 : i % 4);
    std::vector<std::uint16_t> m(n, std::uint16_t(0x031C));
    put_record(w, offsets[i % 9] + std::uint64_t(i), std::uint16_t(1 + i % 4), m);
    expected += std::to_string(offsets[i % 9] + std::uint64_t(i)) + " ";
    moves += n;
  }
  for (std::size_t chunks = 1; chunks <= 16; ++chunks) {
    const auto r = every_record(w, chunks);
    EXPECT_EQ(r.first, expected) << chunks << " chunks";
    EXPECT_EQ(r.second, moves) << chunks << " chunks";
  }
  for (std::size_t chunks : {37u, 128u, 700u})
    EXPECT_EQ(every_record(w, chunks).first, expected) << chunks << " chunks";
}

TEST(DatabaseScan, ChunkCountNeverChangesTheAnswerOnArbitraryBytes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::uint16_t> w(500 + rng() % 500);
    for (std::uint16_t& x : w)  // many zero words, and garbage moves
      x = rng() % 3 == 0 ? 0 : std::uint16_t(rng());
    const auto one = every_record(w, 1);
    for (std::size_t chunks = 2; chunks <= 16; ++chunks)
      EXPECT_EQ(every_record(w, chunks), one) << "round " << round << ", " << chunks;
  }
}

TEST(DatabaseScan, ThreadsTakingChunksGiveTheAnswerOfOneScan) {
  std::string pgn;
  for (int i = 0; i < 64; ++i)
    pgn += i % 3 ? "1. e4 c5 2. Nf3 d6 3. d4 cxd4 1-0\n" : "1. d4 d5 2. c4 e6 *\n";
  const std::vector<std::uint16_t> words = dbtest::to_words(dbtest::make_bytes(pgn));
  // Many chunks of one or two records each; with the limit, the chunks taken after the
  // listed matches are complete must not change the totals.
  const std::size_t chunks = 40;
  for (const char* query : {R"({"sequence": [{"white-move": "Nf3"}, {"captured": "P"}]})",
                            R"({"pass": 1, "skip": 3, "limit": 5})"}) {
    const std::string expected = dbtest::answer(words, query, chunks);
    const std::string one = dbtest::answer(words, query, 1);
    EXPECT_EQ(expected.substr(expected.find("\"matches\"")), one.substr(one.find("\"matches\"")));
    Trovik::Query q;
    std::string error;
    ASSERT_TRUE(Trovik::compile(query, q, error));
    q.baseAddress = words.data();
    q.dbSize = words.size();
    for (std::size_t n : {1u, 2u, 5u, 8u}) {
      Trovik::Chunks cut;
      cut.plan(q, chunks, 1);
      std::vector<Trovik::ThreadRecord> records(n, Trovik::ThreadRecord(q));
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < n; ++i)
        threads.emplace_back([&cut, &records, i] { cut.scan(records[i]); });
      for (std::thread& t : threads)
        t.join();
      std::vector<const Trovik::ThreadRecord*> ptrs;
      for (const Trovik::ThreadRecord& d : records)
        ptrs.push_back(&d);
      EXPECT_EQ(Trovik::result_document(ptrs, 0), expected) << query << ", " << n << " threads";
    }
  }
}

TEST(DatabaseScan, LongRecordsReplayWhole) {
  // Far longer than any record "make" writes: garbage moves, replayed without history.
  std::vector<std::uint16_t> w;
  put_record(w, 1, 1, std::vector<std::uint16_t>(5000, 0x0D24));
  put_record(w, 2, 1, std::vector<std::uint16_t>(3000, 0xC107));
  for (std::size_t chunks : {1u, 2u, 9u}) {
    const auto r = every_record(w, chunks);
    EXPECT_EQ(r.first, "1 2 ");
    EXPECT_EQ(r.second, 8000u);
  }
  EXPECT_EQ(dbtest::matches(w, R"({"stm": "black", "result-type": "stalemate"})"), "");
}

TEST(DatabaseScan, ZeroWordsOnlyAreRecordsOfNoMoves) {
  // Every sixth word starts an empty record; the candidates' chains never meet here.
  const std::vector<std::uint16_t> w(600000, 0);
  const auto one = every_record(w, 1);
  EXPECT_EQ(one.second, 0u);
  EXPECT_EQ(every_record(w, 128), one);
}

TEST(DatabaseScan, RecordsLongerThanManyChunksAreCutOnce) {
  // One record spans almost every chunk: each cut inside it must not search the rest of
  // the record again (that would take thousands of passes over the file).
  std::vector<std::uint16_t> w;
  put_record(w, 1, 1, {0x031C});
  put_record(w, 2, 1, std::vector<std::uint16_t>(3000000, 0x0D24));
  put_record(w, 3, 1, {0x031C, 0x0D24});
  const auto r = every_record(w, 3000);
  EXPECT_EQ(r.first, "1 2 3 ");
  EXPECT_EQ(r.second, 3000003u);
  w.resize(2000000);  // no end word at all after the first record
  EXPECT_EQ(every_record(w, 3000).first, "1 ");
}

TEST(DatabaseScan, CutOffRecordEndsTheScan) {
  std::vector<std::uint16_t> w;
  put_record(w, 5, 1, {0x031C});
  put_record(w, 6, 1, {0x031C, 0x0D24});
  w.pop_back();  // the last record has no end word
  EXPECT_EQ(every_record(w, 1).first, "5 ");
  EXPECT_EQ(every_record(w, 3).first, "5 ");
}

}  // namespace
