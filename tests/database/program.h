// The built program as the database tests drive it: a scratch folder of files and one
// run of the program in it, with its output, errors and exit status.
#ifndef VELTRANE_TESTS_DATABASE_PROGRAM_H
#define VELTRANE_TESTS_DATABASE_PROGRAM_H

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "binary_run.h"
#include "file_helpers.h"
#include "pgn_reading.h"
#include "shared_data.h"

namespace dbtest {

// An answer document without its lines of figures that change from run to run (the
// moves per second and the processing time).
inline std::string untimed(const std::string& out) {
  std::string kept;
  std::size_t from = 0;
  for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
    if (out.compare(from, 19, "    \"moves/second\":") != 0 && out.compare(from, 15, "    \"processing") != 0)
      kept += out.substr(from, nl + 1 - from);
  return kept;
}

// A folder under /tmp, removed with everything in it at the end of the test.
struct Folder {
  Folder() {
    char name[] = "/tmp/veltrane-test-XXXXXX";
    path = mkdtemp(name) ? name : "";
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  void put(const std::string& name, const std::string& text) const { write_file(path + "/" + name, text); }
  std::string path;
};

using Run = BinaryRun;

// Runs the program in the folder: `args` as a shell word list, `input` on standard input,
// `env` as shell variable assignments put before the command; standard output goes to
// `out` (a file of the folder, or a path such as /dev/full) and is read back from there.
inline Run run_program(const Folder& f, const std::string& args, const std::string& input = "",
                       const std::string& env = "", const std::string& out = "") {
  RunRequest req;
  req.args = args;
  req.input = input;
  req.dir = f.path;
  req.before = env;
  req.out = out;
  return run_binary(req);
}

// A shell word of a text (single quotes).
inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A folder holding the golden games of tests/data/database made into games.trovik.
struct MadeGolden {
  MadeGolden() {
    f.put("games.pgn", read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn"));
    EXPECT_EQ(run_program(f, "make games.pgn").status, 0);
  }
  Folder f;
};

// A real PGN file of ../shared/pgn as games.pgn in a folder of its own, made into a
// database, with the independent reading of its games.
struct MadeFile {
  std::string text;
  std::vector<pgntest::Game> games;
  Folder folder;
  Run made;  // what "make" said
};

// Copies and makes the shared file `name` (the caller has checked that it is there).
inline std::unique_ptr<MadeFile> made_file(const std::string& name) {
  auto f = std::make_unique<MadeFile>();
  f->text = read_file(SharedData::path("pgn/" + name));
  f->games = pgntest::read_games(f->text);
  f->folder.put("games.pgn", f->text);
  f->made = run_program(f->folder, "make games.pgn");
  return f;
}

}  // namespace dbtest

#endif
