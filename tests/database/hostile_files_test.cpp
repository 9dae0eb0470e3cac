// The database's files under a careless or hostile user: outputs that cannot be written,
// and what is left of the files made before.
#include <gtest/gtest.h>

#include <string>

#include "program.h"

namespace {

using dbtest::Folder;
using dbtest::read_file;
using dbtest::run_program;

const std::string& games_text() {
  static const std::string text = read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn");
  return text;
}

// A "make" that cannot write its database (a full disk, here a limit on the size of a
// file) fails and leaves the database made before whole, with its index: "games" still
// writes its games.
TEST(HostileFiles, AMakeThatCannotWriteKeepsTheDatabaseBefore) {
  Folder f;
  f.put("games.pgn", games_text());
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  const std::string db = read_file(f.path + "/games.trovik");
  const std::string index = read_file(f.path + "/games.trovik.idx");
  const std::string listed = run_program(f, "games games.trovik '{\"pass\": true}'").out;
  f.put("games.pgn", games_text());  // the same text, written again
  const dbtest::Run r = run_program(f, "make games.pgn", "", "trap '' XFSZ; ulimit -f 0;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\nProcessing...\nSkipped game 7 (? - ?), line 43, byte 925: Wrong move notation: "
                   "Ke3 (White's move 2)\nCould not write games.trovik\n");
  EXPECT_TRUE(read_file(f.path + "/games.trovik") == db);
  EXPECT_TRUE(read_file(f.path + "/games.trovik.idx") == index);
  const dbtest::Run games = run_program(f, "games games.trovik '{\"pass\": true}'");
  EXPECT_EQ(games.status, 0) << games.err;
  EXPECT_EQ(games.out, listed);
}

}  // namespace
