// What the program trusts of the files it is given, as users meet it: an index is used
// only for the database it was made for, byte for byte (an index put back from an earlier
// state of the PGN file, or left by a "make" stopped between its two renames); "games"
// writes only the text of the games the index places; a PGN or an index file given as
// the database is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "changed_pgn.h"
#include "program.h"

namespace {

using dbtest::Folder;
using dbtest::read_file;
using dbtest::run_program;


// The answer's lines from "match count" on (the moves replayed and the time differ
// between a scan with the index and one without).
std::string matches_of(const std::string& answer) {
  const std::size_t at = answer.find("\"match count\"");
  const std::size_t time = answer.find("\"processing time (ms)\"");
  if (at == std::string::npos || time == std::string::npos)
    return "no answer: " + answer;
  const std::size_t rest = answer.find('\n', time);
  return answer.substr(at, answer.find('\n', at) - at) + answer.substr(rest);
}

const std::string Games = "games.trovik";
const std::string Foreign =
    "Warning: the index file games.trovik.idx does not belong to this database (run make "
    "again); every game is replayed\n";
// What the command loop tells a program of it.
const std::string ForeignFault = "info string Fault: {\"fault\":\"foreign index\"}\n";

// An index made before a game's result changed, put back beside the database made after:
// the size and the first and last records agree, the block of the changed record does
// not. The index is never used for the answer: where the first block differs it is
// refused at once, elsewhere the scan that meets the block finds it and the answer comes
// from a scan without the index. Queries that need the index are refused, so is "games",
// and the command loop refuses the index from then on.
TEST(IndexFit, AnIndexFromAnotherStateOfThePgnFileIsNotUsed) {
  const std::size_t count = 6000;
  const std::string pgn = dbtest::dance(count);
  // A result, and material codes alone (decided from the index's facts, not replayed).
  const std::vector<std::string> queries = {
      R"('{"result": "0-1"}')",
      R"('{"material": "KQRRBBNNPPPPPPPPKQRRBBNNPPPPPPPP", "skip": 1999, "limit": 2}')"};
  struct Case {
    const char* where;
    std::size_t game;
  };
  for (const Case& c : std::vector<Case>{{"first block", 0}, {"midway", count / 2}, {"last block", count - 3}}) {
    Folder f;
    f.put("games.pgn", pgn);
    ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
    const std::string oldIndex = read_file(f.path + "/games.trovik.idx");
    const std::string oldDatabase = read_file(f.path + "/" + Games);
    f.put("games.pgn", dbtest::result_turned(pgn, c.game));
    ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
    ASSERT_EQ(read_file(f.path + "/" + Games).size(), oldDatabase.size()) << c.where;
    ASSERT_NE(read_file(f.path + "/" + Games), oldDatabase) << c.where;
    std::vector<dbtest::Run> fresh;
    for (const std::string& q : queries) {
      fresh.push_back(run_program(f, "trovik games.trovik " + q));
      ASSERT_EQ(fresh.back().status, 0) << c.where << q;
    }
    ASSERT_NE(fresh[0].out.find("\"match count\": " + std::to_string(count / 3 + 1) + ","), std::string::npos)
        << c.where << fresh[0].out;
    f.put("games.trovik.idx", oldIndex);

    for (std::size_t k = 0; k < queries.size(); ++k) {
      const dbtest::Run stale = run_program(f, "trovik games.trovik " + queries[k]);
      EXPECT_EQ(stale.status, 0) << c.where << queries[k];
      EXPECT_EQ(stale.err, Foreign) << c.where << queries[k];
      EXPECT_EQ(matches_of(stale.out), matches_of(fresh[k].out)) << c.where << queries[k];
    }

    const dbtest::Run headers = run_program(f, R"(trovik games.trovik '{"white": "W", "result": "0-1"}')");
    EXPECT_EQ(headers.status, 1) << c.where;
    EXPECT_EQ(headers.err, Foreign + "Invalid query: header conditions need the index file; run make again\n")
        << c.where;
    EXPECT_EQ(headers.out, "") << c.where;

    const dbtest::Run games = run_program(f, "games games.trovik " + queries[0]);
    EXPECT_EQ(games.status, 1) << c.where;
    EXPECT_EQ(games.err,
              "Cannot write games: the index file games.trovik.idx does not belong to this "
              "database (run make again)\n")
        << c.where;

    // The loop: the same answer twice, the index refused again for the second query; each
    // answer after the Fault line that tells a program so.
    const std::string line = R"(trovik games.trovik {"result": "0-1"})";
    const dbtest::Run loop = run_program(f, "", line + "\n" + line + "\n");
    EXPECT_EQ(loop.status, 0) << c.where;
    EXPECT_EQ(loop.err, Foreign + Foreign) << c.where;
    EXPECT_EQ(loop.out.rfind(ForeignFault + "{", 0), 0u) << c.where;
    const std::size_t second = loop.out.find("\n" + ForeignFault + "{", 1);
    ASSERT_NE(second, std::string::npos) << c.where << loop.out;
    EXPECT_EQ(matches_of(loop.out.substr(0, second + 1)), matches_of(fresh[0].out) + "end trovik\n") << c.where;
    EXPECT_EQ(matches_of(loop.out.substr(second + 1)), matches_of(fresh[0].out) + "end trovik\n") << c.where;
    // Header conditions first: refused where the scan finds the change, and the index is
    // refused for the next query, which reads other parts of it.
    const dbtest::Run refused = run_program(f, "", R"(trovik games.trovik {"white": "W", "result": "0-1"})"
                                           "\n" + line + "\n");
    EXPECT_EQ(refused.status, 0) << c.where;
    EXPECT_EQ(refused.err, Foreign + "Invalid query: header conditions need the index file; run make again\n" + Foreign)
        << c.where;
    EXPECT_EQ(refused.out.rfind(ForeignFault + "end trovik\n" + ForeignFault + "{", 0), 0u)
        << c.where;  // the refusal's end line
    EXPECT_EQ(matches_of(refused.out), matches_of(fresh[0].out) + "end trovik\n") << c.where;
  }
}

// "games" compares each game's text with the index before writing it: a PGN file with the
// same size but other bytes (here the same bytes rotated) is refused, naming the file,
// where it would have written text from the middle of other games.
TEST(IndexFit, GamesRefusesTextThatChangedSinceMake) {
  const std::string pgn =
      "[White \"A\"]\n\n1. e4 e5 1-0\n\n[White \"B\"]\n\n1. d4 d5 0-1\n\n[White \"C\"]\n\n1. c4 1/2-1/2\n";
  Folder f;
  f.put("games.pgn", pgn);
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  const dbtest::Run good = run_program(f, R"(games games.trovik '{"result": "0-1"}')");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "[White \"B\"]\n\n1. d4 d5 0-1\n");
  f.put("games.pgn", pgn.substr(7) + pgn.substr(0, 7));
  const dbtest::Run rotated = run_program(f, R"(games games.trovik '{"result": "0-1"}')");
  EXPECT_EQ(rotated.status, 1);
  EXPECT_EQ(rotated.out, "");
  EXPECT_EQ(rotated.err,
            "Cannot write games: the PGN file games.pgn has changed since make read it (the game "
            "at offset 26 is not the one it read): run make again\n");
  // The loop tells the same and goes on.
  const dbtest::Run loop = run_program(f, "", "games games.trovik {\"result\": \"0-1\"}\nisready\n");
  EXPECT_EQ(loop.status, 0);
  EXPECT_EQ(loop.out, "end games\nreadyok\n");
  EXPECT_EQ(loop.err, rotated.err);
}

// The first records of a database have a strict shape; a file without it is refused by
// every command that reads a database, telling a PGN file and an index file apart.
TEST(IndexFit, FilesThatAreNotDatabasesAreRefused) {
  Folder f;
  const std::string pgn = "[White \"A\"]\n\n1. e4 e5 1-0\n";
  f.put("games.pgn", pgn);
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  f.put("bom.pgn", "\xEF\xBB\xBF\n" + pgn);
  f.put("moves.pgn", "  \n1. d4 d5 *\n");
  f.put("notes.txt", "Dear diary\n");
  f.put("cut.trovik", read_file(f.path + "/games.trovik").substr(0, 14));
  f.put("odd.trovik", read_file(f.path + "/games.trovik") + "x");
  f.put("index.bin", read_file(f.path + "/games.trovik.idx"));
  const std::string pgnFile = " is not a database made by make; it looks like a PGN file: run make first\n";
  const std::string other = " is not a database made by make\n";
  struct Case {
    std::string file, message;
  };
  for (const Case& c : std::vector<Case>{
           {"games.pgn", "games.pgn" + pgnFile},
           {"bom.pgn", "bom.pgn" + pgnFile},
           {"moves.pgn", "moves.pgn" + pgnFile},
           {"games.trovik.idx", "games.trovik.idx is not a database made by make; it looks like "
                                "an index file: give its database, games.trovik\n"},
           {"index.bin", "index.bin is not a database made by make; it looks like an index file: "
                         "give its database\n"},
           {"notes.txt", "notes.txt" + other},
           {"cut.trovik", "cut.trovik" + other},
           {"odd.trovik", "odd.trovik" + other}}) {
    for (const std::string command : {"trovik", "games"}) {
      const dbtest::Run r = run_program(f, command + " " + c.file + R"( '{"pass": true}')");
      EXPECT_EQ(r.status, 1) << command << " " << c.file;
      EXPECT_EQ(r.err, c.message) << command << " " << c.file;
      EXPECT_EQ(r.out, "") << command << " " << c.file;
    }
    const dbtest::Run served = run_program(f, "serve " + c.file + " 0", "", "timeout 10");  // a watchdog
    EXPECT_EQ(served.status, 1) << c.file;
    EXPECT_EQ(served.err, c.message) << c.file;
    EXPECT_EQ(served.out, "") << c.file;
  }
  // A database is read as before: an empty one, and two joined into one (the second made
  // with a first offset, as for a file that continues another), whose offsets fall.
  f.put("more.pgn", "[White \"B\"]\n\n1. d4 d5 0-1\n\n[White \"C\"]\n\n1. c4 *\n");
  ASSERT_EQ(run_program(f, "make more.pgn 5000").status, 0);
  f.put("empty.trovik", "");
  f.put("joined.trovik", read_file(f.path + "/more.trovik") + read_file(f.path + "/games.trovik"));
  struct Read {
    std::string file, count, err;
  };
  for (const Read& c : std::vector<Read>{
           {"games.trovik", "1", ""},
           {"empty.trovik", "0", ""},
           {"joined.trovik", "3", "Warning: there is no index file joined.trovik.idx; every game is replayed\n"}}) {
    const dbtest::Run r = run_program(f, "trovik " + c.file + R"( '{"pass": true}')");
    EXPECT_EQ(r.status, 0) << c.file;
    EXPECT_EQ(r.err, c.err) << c.file;
    EXPECT_NE(r.out.find("\"match count\": " + c.count + ","), std::string::npos) << c.file << r.out;
  }
}

}  // namespace
