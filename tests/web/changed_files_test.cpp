// The server's files changed under it or beside it: a PGN file written again in place
// (longer, so that the server's mapping of it shows other text where the games were) gets
// the games' text refused instead of text from the middle of other games; an index from
// another state of the PGN file is not used for an answer.
#include <gtest/gtest.h>

#include <httplib.h>

#include <string>

#include "database/changed_pgn.h"
#include "database/program.h"
#include "server_process.h"

namespace {

TEST(ServeGames, APgnFileRewrittenInPlaceEndsTheStream) {
  const dbtest::Folder f;
  const std::string pgn = "[White \"A\"]\n\n1. e4 e5 1-0\n\n[White \"B\"]\n\n1. d4 d5 0-1\n";
  f.put("games.pgn", pgn);
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
  ServerProcess s({f.path + "/games.trovik", "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string query = R"({"result": "0-1"})";
  const httplib::Result good = s.client().Post("/api/games", query, "application/json");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200);
  EXPECT_EQ(good->body, "[White \"B\"]\n\n1. d4 d5 0-1\n");
  // The same file (the same inode, which the server keeps mapped), other text in it.
  dbtest::write_file(f.path + "/games.pgn", "{ a comment before the games }\n" + pgn);
  const httplib::Result changed = s.client().Post("/api/games", query, "application/json");
  // The server looks at its files before each request: the games' text is refused with the
  // reason, and no game text comes (a change during a stream ends it before its last chunk).
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 503);
  EXPECT_EQ(changed->body, "Cannot write games: the PGN file " + f.path + "/games.pgn has changed since make read it (" +
                               std::to_string(pgn.size()) + " bytes then, " + std::to_string(pgn.size() + 31) +
                               " now): run make again\n");
}

// The index of the PGN file before one game's result changed, beside the database made
// after: the first and last blocks agree, so the server starts with the index; the scans
// that meet the changed block find it, and the answers come from scans without it.
TEST(ServeGames, AnIndexFromAnotherStateOfThePgnFileIsNotUsed) {
  const dbtest::Folder f;
  const std::size_t count = 6000;
  const std::string pgn = dbtest::dance(count);
  f.put("games.pgn", pgn);
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
  const std::string oldIndex = dbtest::read_file(f.path + "/games.trovik.idx");
  f.put("games.pgn", dbtest::result_turned(pgn, count / 2));
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
  const std::string query = R"({"result": "0-1", "skip": 1000, "limit": 3})";
  const dbtest::Run fresh = dbtest::run_program(f, "trovik games.trovik '" + query + "'");
  ASSERT_EQ(fresh.status, 0);
  const std::string matches = fresh.out.substr(fresh.out.find("\"matches\""));
  f.put("games.trovik.idx", oldIndex);
  ServerProcess s({f.path + "/games.trovik", "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string warning = "Warning: the index file " + f.path +
                              "/games.trovik.idx does not belong to this database (run make "
                              "again); every game is replayed\n";
  for (int round = 0; round < 2; ++round) {  // the changed block is known the second time
    const httplib::Result r = s.client().Post("/api/query", query, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.substr(r->body.find("\"matches\"")), matches);
  }
  const httplib::Result headers =
      s.client().Post("/api/query", R"({"white": "W", "result": "0-1"})", "application/json");
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->status, 400);
  EXPECT_EQ(headers->body, "Invalid query: header conditions need the index file; run make again\n");
  const httplib::Result games = s.client().Post("/api/games", query, "application/json");
  EXPECT_TRUE(!games || games->body.find("[Event") == std::string::npos);
  EXPECT_EQ(s.stop(SIGTERM), 0);
  const std::string log = s.error_output();
  std::size_t warnings = 0;
  for (std::size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 3u) << log;
  EXPECT_NE(log.find("Cannot write games: the index file " + f.path +
                     "/games.trovik.idx does not belong to this database (run make again)\n"),
            std::string::npos)
      << log;
}

}  // namespace
