// "distinct" through the server: /api/query and /api/games count each game once, as the
// commands do, and a database without its index refuses it with the commands' text (the
// games, which need the index anyway, are refused as before).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "web/server_process.h"

namespace {

const std::string Copies = std::string(VELTRANE_TEST_DATA) + "/database/copies.pgn";

TEST(ServeDistinct, AnswersAndGamesAsTheCommandsGiveThem) {
  dbtest::Folder f;
  f.put("games.pgn", dbtest::read_file(Copies));
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);
  ServerProcess server({f.path + "/games.trovik", "0"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  for (const std::string query : {R"({"pass": true, "distinct": true})",
                                  R"({"white-move": "Bb5", "next-moves": true, "distinct": true, "limit": 2})",
                                  R"({"player": "karpov", "distinct": true})"}) {
    const dbtest::Run trovik = dbtest::run_program(f, "trovik games.trovik " + dbtest::quoted(query));
    const dbtest::Run games = dbtest::run_program(f, "games games.trovik " + dbtest::quoted(query));
    ASSERT_EQ(trovik.status, 0) << trovik.err;
    ASSERT_EQ(games.status, 0) << games.err;
    const httplib::Result answer = server.client().Post("/api/query", query, "application/json");
    ASSERT_TRUE(answer) << query;
    EXPECT_EQ(answer->status, 200) << query;
    EXPECT_EQ(without_timing(answer->body), without_timing(trovik.out)) << query;
    const httplib::Result pgn = server.client().Post("/api/games", query, "application/json");
    ASSERT_TRUE(pgn) << query;
    EXPECT_EQ(pgn->status, 200) << query;
    EXPECT_EQ(pgn->body, games.out) << query;
  }
  // A bad value, and a database whose index is gone.
  const httplib::Result bad = server.client().Post("/api/games", R"({"pass": true, "distinct": 0})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, "Invalid query: \"distinct\" needs true (without it every game counts), not 0\n");
  server.stop(SIGTERM);
  ASSERT_EQ(std::remove((f.path + "/games.trovik.idx").c_str()), 0);
  ServerProcess unindexed({f.path + "/games.trovik", "0"});
  ASSERT_NE(unindexed.port(), 0) << unindexed.error_output();
  const httplib::Result r = unindexed.client().Post("/api/query", R"({"pass": true, "distinct": true})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "Invalid query: \"distinct\" needs the index file; run make again\n");
}

}  // namespace
