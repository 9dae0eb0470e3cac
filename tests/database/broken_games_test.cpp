// "make" on PGN files as people have them: comments to the end of the line anywhere, and
// broken games, which are skipped with a report that says where they stand in the file.
#include <gtest/gtest.h>

#include <string>

#include "program.h"

namespace {

using dbtest::Folder;
using dbtest::read_file;
using dbtest::run_program;

// The statistics of a make with its timings left out.
std::string counts(const std::string& out) {
  std::string kept;
  std::size_t from = 0;
  for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
    const std::string line = out.substr(from, nl + 1 - from);
    if (line.find("second") == std::string::npos && line.find("time") == std::string::npos)
      kept += line;
  }
  return kept;
}

TEST(MakeFromPgn, CommentsToTheLineEndAreCommentsWhereverTheyStand) {
  // Each comment to the line's end in the first file is a brace comment of the same
  // length in the second: the same games at the same offsets.
  const std::string withSemicolons =
      "; a file comment [Site \"not a tag\"]\n"
      "[Event \"a\"] ; after a tag\n"
      "; 1-0 between tags\n"
      "[White \"A\"]\n\n"
      "1. e4 ; {not a brace\n"
      "e5 2. Nf3; (not a variation\n"
      "Nc6 $1 ; 0-1\n"
      "3. Bb5 (3. Bc4 ; ) 3... Bc5\n"
      ") a6 1-0 ; after the result\n\n"
      "[Event \"b\"]\n\n1. d4 d5 *\n";
  std::string withBraces = withSemicolons;
  for (std::size_t p = 0; (p = withBraces.find(';', p)) != std::string::npos;) {
    const std::size_t nl = withBraces.find('\n', p);
    withBraces[p] = '{';
    withBraces[nl - 1] = '}';
    for (std::size_t i = p + 1; i + 1 < nl; ++i)
      if (std::string("{}").find(withBraces[i]) != std::string::npos)
        withBraces[i] = ' ';
    p = nl;
  }
  Folder f;
  f.put("semicolons.pgn", withSemicolons);
  f.put("braces.pgn", withBraces);
  const dbtest::Run s = run_program(f, "make semicolons.pgn");
  const dbtest::Run b = run_program(f, "make braces.pgn");
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err, "\nProcessing...done\n");
  EXPECT_EQ(counts(s.out),
            "{\n    \"Games\": 2,\n    \"Moves\": 8,\n    \"Incorrect moves\": 0,\n"
            "    \"Skipped games\": 0,\n    \"Duplicates\": 0,\n    \"DB file\": \"semicolons.trovik\",\n"
            "    \"DB file size\": 40,\n}\n");
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(read_file(f.path + "/semicolons.trovik") == read_file(f.path + "/braces.trovik"));
}

TEST(MakeFromPgn, BrokenGamesAreSkippedAndSaidWhere) {
  const std::string good = "[Event \"g\"]\n[White \"W\"]\n[Black \"B\"]\n\n1. e4 e5 2. Nf3 1-0\n\n";
  const std::string pgn =
      good +                                                          // game 1, line 1
      "[Event \"x\"]\n[White \"Carlsen, Magnus\"]\n[Black \"Anand, Viswanathan\"]\n\n"
      "1. e4 e5 2. Nf3 Nc6 Bb5 a6 *\n"                                // game 2, line 7
      "[Site \"a tag after the move text\"]\n1. d4 ; x\nd5 -- *\n\n"  // game 3, line 12
      "  \n[Event \"y\"]\n[Black \"Only Black\"]\n\n"
      "1. e4 e5 2. Ke2 Ke7 3. Kd3 Qxe1 *\n\n" +                       // game 4, line 17
      good +                                                          // game 5
      "1x. e4 *\n";                                                   // game 6, line 28
  Folder f;
  f.put("games.pgn", pgn);
  for (const char* threads : {"1", "4"}) {
    const dbtest::Run r = run_program(f, "make games.pgn", "", std::string("VELTRANE_THREADS=") + threads);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "\nProcessing...\n"
              "Skipped game 2 (Carlsen, Magnus - Anand, Viswanathan), line 7, byte 58: a move "
              "stands where a move number was expected: \"Bb5 a6 *\"\n\n"
              "Skipped game 3 (? - ?), line 12, byte 155: \"-\" stands where a move number was "
              "expected: \"-- *\"\n\n"
              "Skipped game 4 (? - Only Black), line 17, byte 212: Wrong move notation: Qxe1 "
              "(Black's move 3)\n\n"
              "Skipped game 6 (? - ?), line 28, byte 339: a move number runs into \"x\" where "
              "\".\" or a blank was expected: \"1x. e4 *\"\n"
              "done\n")
        << threads;
    EXPECT_EQ(counts(r.out),
              "{\n    \"Games\": 6,\n    \"Moves\": 18,\n    \"Incorrect moves\": 0,\n"
              "    \"Skipped games\": 4,\n    \"Duplicates\": 1,\n    \"DB file\": \"games.trovik\",\n"
              "    \"DB file size\": 36,\n}\n")
        << threads;
  }
  // The stored games are the good ones, at their offsets.
  const std::string db = read_file(f.path + "/games.trovik");
  ASSERT_EQ(db.size(), 36u);
  EXPECT_EQ(db.substr(0, 8), std::string(8, '\0'));
  const std::size_t second = pgn.rfind(good) - 1;  // the blank line before its tags
  std::string offset(8, '\0');
  for (int i = 0; i < 8; ++i)
    offset[std::size_t(7 - i)] = char(second >> (8 * i) & 0xFF);
  EXPECT_EQ(db.substr(18, 8), offset);
}

}  // namespace
