// The server's games are the games "make" read: a PGN file written again in place (longer,
// so that the server's mapping of it shows other text where the games were) ends the
// stream instead of sending text from the middle of other games.
#include <gtest/gtest.h>

#include <httplib.h>

#include <string>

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
  // The stream ends before its last chunk: no whole answer arrives, no game text either.
  EXPECT_TRUE(!changed || changed->body.find("[White") == std::string::npos)
      << changed->body;
  EXPECT_NE(s.error_output().find("Cannot write games: the PGN file " + f.path +
                                  "/games.pgn has changed since make read it (the game at "
                                  "offset 26 is not the one it read): run make again\n"),
            std::string::npos)
      << s.error_output();
}

}  // namespace
