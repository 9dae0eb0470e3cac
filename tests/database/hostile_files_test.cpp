// The database's files under a careless or hostile user: outputs that cannot be written,
// and what is left of the files made before; PGN text that loses the games after it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "database/index/game_records.h"
#include "index_seal.h"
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

// The names make writes, taken by other things: a link is replaced by the file (the file it
// named is untouched), a folder is never removed.
TEST(HostileFiles, NamesTakenByLinksAndFolders) {
  struct Case {
    const char* what;
    std::string setUp;  // shell commands in the folder before make
    int status;
    std::string err;
  } cases[] = {
      {"database a link", "ln -s other.txt games.trovik", 0, ""},
      {"index a link", "ln -s other.txt games.trovik.idx", 0, ""},
      {"database a folder", "mkdir games.trovik", 1, "Could not create games.trovik\n"},
      {"index a folder", "mkdir games.trovik.idx", 0,
       "\nWarning: could not write games.trovik.idx; queries will scan every game\n"},
  };
  const std::string made =
      "\nProcessing...\nSkipped game 7 (? - ?), line 43, byte 925: Wrong move notation: Ke3 "
      "(White's move 2)\n";
  for (const Case& c : cases) {
    Folder f;
    f.put("games.pgn", games_text());
    f.put("other.txt", "other\n");
    ASSERT_EQ(std::system(("cd '" + f.path + "' && " + c.setUp).c_str()), 0) << c.what;
    const dbtest::Run r = run_program(f, "make games.pgn");
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, made + c.err + (c.status ? "" : "done\n")) << c.what;
    EXPECT_EQ(read_file(f.path + "/other.txt"), "other\n") << c.what;
    struct stat st;
    for (const std::string name : {"games.trovik", "games.trovik.idx"})
      if (lstat((f.path + "/" + name).c_str(), &st) == 0) {
        EXPECT_FALSE(S_ISLNK(st.st_mode)) << c.what << ": " << name;
      }
    if (c.setUp.rfind("mkdir ", 0) == 0) {
      EXPECT_EQ(stat((f.path + "/" + c.setUp.substr(6)).c_str(), &st), 0) << c.what;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    }
  }
}

// The statistics of make are a JSON object whatever the file's name holds: quotes and
// backslashes are escaped in "DB file".
TEST(HostileFiles, StatisticsAreJsonForAnyFileName) {
  Folder f;
  const std::string name = "my \"q\" \\x";
  f.put(name + ".pgn", games_text());
  const dbtest::Run r = run_program(f, "make " + dbtest::quoted(name + ".pgn"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false).value("DB file", ""), name + ".trovik") << r.out;
}

// The Event tags of the stored games, in file order.
std::string stored_events(const Folder& f) {
  const dbtest::Run r = run_program(f, "trovik games.trovik '{\"pass\": true, \"headers\": [\"Event\"]}'");
  std::string events;
  const nlohmann::json answer = nlohmann::json::parse(r.out);
  for (const nlohmann::json& m : answer["matches"])
    events += m["headers"]["Event"].get<std::string>() + " ";
  return events;
}

// A variation left open does not swallow the games after it: the game is skipped where
// the next game's tags begin, and said so. Line ends of carriage returns alone (old Mac
// files) end games as line feeds do; "games" writes the file back as it is.
TEST(HostileFiles, GamesAfterAnOpenVariationOrOldMacLineEndsAreRead) {
  const std::string games = "[Event \"b\"]\n\n1. d4 d5 *\n\n[Event \"c\"]\n\n1. c4 c5 *\n";
  std::string mac = "[Event \"a\"]\n\n1. e4 e5 1-0\n\n" + games;
  for (char& c : mac)
    c = c == '\n' ? '\r' : c;
  struct Case {
    std::string pgn, err, events;
  } cases[] = {
      {"[Event \"a\"]\n[White \"A\"]\n[Black \"B\"]\n\n1. e4 (1. d4 d5 2. c4 1-0\n\n" + games,
       "\nProcessing...\nSkipped game 1 (A - B), line 1, byte 0: a variation is not closed before "
       "the tags of the next game: \"[Event \"b\"]\"\ndone\n",
       "b c "},
      {"[Event \"a\"]\n\n1. e4 " + std::string(100000, '(') + "e5 1-0\n" + games,
       "\nProcessing...\nSkipped game 1 (? - ?), line 1, byte 0: a variation is not closed before "
       "the tags of the next game: \"[Event \"b\"]\"\ndone\n",
       "b c "},
      {mac, "\nProcessing...done\n", "a b c "},
  };
  for (const Case& c : cases) {
    Folder f;
    f.put("games.pgn", c.pgn);
    for (const char* threads : {"1", "4"}) {
      const dbtest::Run r = run_program(f, "make games.pgn", "", std::string("VELTRANE_THREADS=") + threads);
      EXPECT_EQ(r.status, 0) << c.events;
      EXPECT_EQ(r.err, c.err) << c.events;
      EXPECT_EQ(nlohmann::json::parse(r.out)["Games"], 3) << c.events;
      EXPECT_EQ(stored_events(f), c.events) << threads;
    }
  }
  Folder f;
  f.put("games.pgn", mac);
  ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
  EXPECT_TRUE(run_program(f, "games games.trovik '{\"pass\": true}'").out == mac);
}

// The reports on skipped games quote the PGN text, which may hold anything: control bytes
// (a terminal's escape sequences, which would clear the screen or retitle the window) and
// bytes of no UTF-8 character are shown as \xNN, valid UTF-8 as it is.
TEST(HostileFiles, ReportsShowNoControlBytesOfTheText) {
  Folder f;
  f.put("games.pgn",
        "[Event \"e\"]\n[White \"A\033[2J\"]\n[Black \"M\374ller \303\251\"]\n\n"
        "1. e4 e5 Nf3\033[2J Nc6 *\n\n"
        "[Event \"f\"]\n[FEN \"\033[31m4k3/8/8/8/8/8/8/4K3 w - - 0 1\"]\n\n1. Kd2 *\n\n"
        "[Event \"g\"]\n\n1. e4 e5 2. Q\302\233x7\tg *\n");
  const dbtest::Run r = run_program(f, "make games.pgn");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "\nProcessing...\n"
            "Skipped game 1 (A\\x1B[2J - M\\xFCller \303\251), line 1, byte 0: a move stands where a "
            "move number was expected: \"Nf3\\x1B[2J Nc6 *\"\n\n"
            "Wrong FEN: \\x1B[31m4k3/8/8/8/8/8/8/4K3 w - - 0 1\n\n"
            "Skipped game 3 (? - ?), line 12, byte 139: Wrong move notation: Q\\xC2\\x9Bx7 (White's "
            "move 2)\ndone\nNo game stored\n");
}

// The index names the PGN file that "games" reads beside the database. An index whose
// name leads elsewhere (a path up and out of the folder, an absolute path, a name cut by a
// NUL byte), its checksums made to fit, is refused as damaged: it neither reads another
// file nor tells its size.
TEST(HostileFiles, AnIndexNamesNoPgnFileOutsideItsFolder) {
  for (const std::string& name : {std::string("../se.pgn"), std::string("/dev/zero"), std::string("games.pg\0", 9)}) {
    Folder f;
    ASSERT_EQ(std::system(("mkdir '" + f.path + "/d'").c_str()), 0);
    f.put("d/games.pgn", games_text());
    f.put("se.pgn", "a secret of some size\n");
    ASSERT_EQ(run_program(f, "make d/games.pgn").status, 0);
    std::string index = read_file(f.path + "/d/games.trovik.idx");
    const std::size_t at = index.find("games.pgn");
    ASSERT_NE(at, std::string::npos);
    index.replace(at, name.size(), name);
    seal_index(reinterpret_cast<std::uint8_t*>(&index[0]), index.size());
    f.put("d/games.trovik.idx", index);
    const dbtest::Run games = run_program(f, "games d/games.trovik '{\"pass\": true}'");
    EXPECT_EQ(games.status, 1) << name;
    EXPECT_EQ(games.out, "") << name;
    EXPECT_EQ(games.err, "Cannot write games: the index file d/games.trovik.idx is damaged\n") << name;
    const dbtest::Run trovik = run_program(f, "trovik d/games.trovik '{\"pass\": true}'");
    EXPECT_EQ(trovik.status, 0) << name;
    EXPECT_EQ(trovik.err,
              "Warning: the index file d/games.trovik.idx is damaged; every game is replayed\n")
        << name;
  }
}

// Each game's record begins where the one before it ends. An index whose checksums fit but
// which places a game's record inside the record before it (facts and header alike) is
// refused as damaged, and the answer is that of a scan of every game.
TEST(HostileFiles, AnIndexPlacesEveryRecordWhereItBegins) {
  using Trovik::Format::IndexHeader;
  using Trovik::Indexing::GameFacts;
  using Trovik::Indexing::GameHeader;
  const std::string query = "'{\"fen\": \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\"}'";
  for (std::uint64_t shift : {1, 3}) {
    Folder f;
    f.put("games.pgn", games_text());
    ASSERT_EQ(run_program(f, "make games.pgn").status, 0);
    std::string index = read_file(f.path + "/games.trovik.idx");
    IndexHeader h;
    std::memcpy(&h, index.data(), sizeof(h));
    const std::size_t facts = std::size_t(h.sections[Trovik::Format::SECTION_FACTS].offset) + sizeof(GameFacts);
    const std::size_t heads = std::size_t(h.sections[Trovik::Format::SECTION_HEADERS].offset) + sizeof(GameHeader);
    std::uint64_t record;
    std::memcpy(&record, &index[facts + offsetof(GameFacts, record)], 8);
    record -= shift;  // inside the first game's record
    std::memcpy(&index[facts + offsetof(GameFacts, record)], &record, 8);
    std::memcpy(&index[heads + offsetof(GameHeader, record)], &record, 8);
    seal_index(reinterpret_cast<std::uint8_t*>(&index[0]), index.size());
    f.put("games.trovik.idx", index);
    const dbtest::Run forged = run_program(f, "trovik games.trovik " + query);
    EXPECT_EQ(forged.status, 0) << shift;
    EXPECT_EQ(forged.err, "Warning: the index file games.trovik.idx is damaged; every game is replayed\n")
        << shift;
    std::remove((f.path + "/games.trovik.idx").c_str());
    const dbtest::Run scanned = run_program(f, "trovik games.trovik " + query);
    EXPECT_EQ(nlohmann::json::parse(forged.out)["matches"], nlohmann::json::parse(scanned.out)["matches"])
        << shift;
  }
}

}  // namespace
