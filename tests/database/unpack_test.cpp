// "make" on packed PGN files and on standard input: the text is written once to the PGN
// file beside them and made from there; a file of that name is never overwritten, and a
// packed file that is cut short or damaged leaves nothing behind. The packed fixtures are
// made here with the libraries of the packings.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <dirent.h>
#include <sys/stat.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <set>
#include <string>

#include "program.h"

namespace {

using dbtest::Folder;
using dbtest::read_file;
using dbtest::run_program;

enum Packing { GZIP, BZIP2, XZ, ZSTD };
const char* const Suffix[] = {".gz", ".bz2", ".xz", ".zst"};

// The text packed as one stream of the packing.
std::string packed(const std::string& text, Packing p) {
  std::string out(text.size() + text.size() / 2 + 1024, '\0');
  auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  auto* to = reinterpret_cast<std::uint8_t*>(&out[0]);
  std::size_t size = out.size();
  switch (p) {
    case GZIP: {
      z_stream z{};
      deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // 16: a gzip header
      z.next_in = const_cast<std::uint8_t*>(in);
      z.avail_in = uInt(text.size());
      z.next_out = to;
      z.avail_out = uInt(size);
      deflate(&z, Z_FINISH);
      size = z.total_out;
      deflateEnd(&z);
      break;
    }
    case BZIP2: {
      unsigned n = unsigned(size);
      BZ2_bzBuffToBuffCompress(&out[0], &n, const_cast<char*>(text.data()), unsigned(text.size()), 9, 0, 0);
      size = n;
      break;
    }
    case XZ: {
      std::size_t n = 0;
      lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in, text.size(), to, &n, size);
      size = n;
      break;
    }
    case ZSTD: {  // with the checksum, as the command-line tool writes it
      ZSTD_CCtx* c = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
      size = ZSTD_compress2(c, to, size, in, text.size());
      ZSTD_freeCCtx(c);
      break;
    }
  }
  out.resize(size);
  return out;
}

// The names in a folder.
std::set<std::string> files_in(const Folder& f) {
  std::set<std::string> names;
  if (DIR* d = opendir(f.path.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        names.insert(name);
    }
    closedir(d);
  }
  return names;
}

const std::string& games_text() {
  static const std::string text = read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn");
  return text;
}

// The database made from the plain text, for comparison.
const std::string& plain_database() {
  static const std::string db = [] {
    Folder f;
    f.put("plain.pgn", games_text());
    run_program(f, "make plain.pgn");
    return read_file(f.path + "/plain.trovik");
  }();
  return db;
}

// The report of make on games.pgn, after what the unpacking said.
const std::string Made = "\nProcessing...\nSkipped game 7 (? - ?), line 43, byte 925: Wrong move "
                         "notation: Ke3 (White's move 2)\ndone\n";

TEST(Unpack, EveryPackingIsUnpackedBesideAndMade) {
  for (Packing p : {GZIP, BZIP2, XZ, ZSTD}) {
    const std::string name = std::string("games.pgn") + Suffix[p];
    // Two streams one after the other, as the packing tools write them when joined.
    const std::string half = games_text().substr(0, 700), rest = games_text().substr(700);
    Folder f;
    f.put(name, packed(half, p) + packed(rest, p));
    const dbtest::Run r = run_program(f, "make " + name);
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(r.err, "\nUnpacking " + name + " into games.pgn...done\n" + Made) << name;
    EXPECT_NE(r.out.find("\"DB file\": \"games.trovik\","), std::string::npos) << name << r.out;
    EXPECT_TRUE(read_file(f.path + "/games.pgn") == games_text()) << name;
    EXPECT_TRUE(read_file(f.path + "/games.trovik") == plain_database()) << name;
    EXPECT_EQ(files_in(f), (std::set<std::string>{name, "games.pgn", "games.trovik", "games.trovik.idx"}));
    // "games" finds the text of the games there.
    const dbtest::Run g = run_program(f, "games games.trovik '{\"white\": \"Morphy\"}'");
    EXPECT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.out.rfind("[Event \"Opera\"]\n", 0), 0u) << g.out;
    // Made again, the text is found there.
    const dbtest::Run again = run_program(f, "make " + name);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "\nUnpacking " + name + " into games.pgn...games.pgn holds that text already\n" + Made);
  }
}

TEST(Unpack, NamesOfTheTextBeside) {
  struct Case {
    const char* packed;
    const char* text;
  } cases[] = {{"a.pgn.gz", "a.pgn"}, {"a.gz", "a.pgn"}, {"a.b.xz", "a.b.pgn"}, {"a.PGN.zst", "a.PGN.pgn"}};
  for (const Case& c : cases) {
    Folder f;
    f.put(c.packed, packed("1. e4 *\n", GZIP));
    const std::string p = c.packed;
    if (p.substr(p.size() - 3) == ".xz")
      f.put(c.packed, packed("1. e4 *\n", XZ));
    else if (p.substr(p.size() - 4) == ".zst")
      f.put(c.packed, packed("1. e4 *\n", ZSTD));
    const dbtest::Run r = run_program(f, std::string("make ") + c.packed);
    EXPECT_EQ(r.status, 0) << c.packed << r.err;
    EXPECT_EQ(read_file(f.path + "/" + c.text), "1. e4 *\n") << c.packed;
  }
}

TEST(Unpack, CutShortOrDamagedLeavesNothingBehind) {
  for (Packing p : {GZIP, BZIP2, XZ, ZSTD}) {
    const std::string name = std::string("games.pgn") + Suffix[p];
    const std::string whole = packed(games_text(), p);
    std::string damaged = whole;
    for (std::size_t i = whole.size() / 3; i < whole.size() / 3 + 8; ++i)
      damaged[i] = char(damaged[i] ^ 0x5A);
    struct Case {
      std::string bytes, message;
    } cases[] = {
        {whole.substr(0, whole.size() / 2), "the file ends before its packed data does (is it cut short?)"},
        {whole.substr(0, whole.size() - 1), "the file ends before its packed data does (is it cut short?)"},
        {"", "the file ends before its packed data does (is it cut short?)"},
        {damaged, ""},  // damaged, or seen as cut short where a length was hit
        {"1. e4 e5 2. Nf3 Nc6 *\n", "its packed data is damaged ("},  // not packed
    };
    for (const Case& c : cases) {
      Folder f;
      f.put(name, c.bytes);
      f.put("games.trovik", "old");
      const dbtest::Run r = run_program(f, "make " + name);
      EXPECT_EQ(r.status, 1) << name;
      EXPECT_EQ(r.out, "");
      const std::string start = "\nUnpacking " + name + " into games.pgn...\nCould not unpack " + name + ": ";
      EXPECT_EQ(r.err.substr(0, start.size() + c.message.size()), start + c.message) << name << " " << c.message;
      EXPECT_EQ(r.err.back(), '\n');
      EXPECT_EQ(r.err.find('\n', start.size()), r.err.size() - 1) << r.err;
      EXPECT_EQ(files_in(f), (std::set<std::string>{name, "games.trovik"})) << name << " " << c.message;
      EXPECT_EQ(read_file(f.path + "/games.trovik"), "old");
    }
  }
}

TEST(Unpack, AFileOfTheTextsNameIsNeverOverwritten) {
  const std::string name = "games.pgn.gz";
  // A text of many of the unpacking's blocks: a file that differs in the first is named as
  // the fault, not taken for a packed file cut short.
  std::string longText;
  while (longText.size() < (1 << 20))
    longText += games_text();
  struct Case {
    std::string text, there;
  } cases[] = {{games_text(), "another text\n"},
               {games_text(), games_text() + "\n"},
               {games_text(), games_text().substr(1)},
               {longText, "another text\n"},
               {longText, longText.substr(0, 400000) + "x" + longText.substr(400001)}};
  for (const Case& c : cases) {
    const std::string& there = c.there;
    Folder f;
    f.put(name, packed(c.text, GZIP));
    f.put("games.pgn", there);
    const dbtest::Run r = run_program(f, "make " + name);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nUnpacking " + name + " into games.pgn...\nCould not unpack " + name +
                         ": games.pgn exists and holds another text: move it away, or make the "
                         "database from it\n");
    EXPECT_EQ(read_file(f.path + "/games.pgn"), there);
    EXPECT_EQ(files_in(f), (std::set<std::string>{name, "games.pgn"}));
  }
  // A folder, and a link to no file, of the text's name.
  for (const char* setUp : {"mkdir games.pgn", "ln -s nowhere/games.pgn games.pgn"}) {
    Folder f;
    f.put(name, packed(games_text(), GZIP));
    ASSERT_EQ(std::system(("cd '" + f.path + "' && " + setUp).c_str()), 0);
    const dbtest::Run r = run_program(f, "make " + name);
    EXPECT_EQ(r.status, 1) << setUp;
    EXPECT_EQ(r.err, "\nUnpacking " + name + " into games.pgn...\nCould not unpack " + name +
                         ": games.pgn exists and is not a regular file\n")
        << setUp;
    EXPECT_EQ(files_in(f), (std::set<std::string>{name, "games.pgn"})) << setUp;
  }
}

// Out of room for the text (a full disk, here a limit on the size of a file): the
// unpacking stops at the first write that fails, even of a text that never ends, and
// leaves nothing behind.
TEST(Unpack, AFullDiskEndsTheUnpacking) {
  struct Case {
    std::string args, before, message;
  } cases[] = {
      {"make - z.pgn", "cat /dev/zero |",
       "\nReading standard input into z.pgn...\nCould not read standard input: could not write "
       "z.pgn\n"},
      {"make zeros.pgn.gz", "",
       "\nUnpacking zeros.pgn.gz into zeros.pgn...\nCould not unpack zeros.pgn.gz: could not "
       "write zeros.pgn\n"},
  };
  for (const Case& c : cases) {
    Folder f;
    f.put("zeros.pgn.gz", packed(std::string(8 << 20, '\0'), GZIP));
    RunRequest req;
    req.args = c.args;
    req.dir = f.path;
    req.before = "trap '' XFSZ; ulimit -f 64; " + c.before;
    req.seconds = 20;
    const dbtest::Run r = run_binary(req);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
    EXPECT_EQ(files_in(f), (std::set<std::string>{"zeros.pgn.gz"})) << c.args;
  }
}

TEST(Unpack, StandardInputIsWrittenToTheNameGiven) {
  Folder f;
  const dbtest::Run r = run_program(f, "make - 'my games.pgn' 100", games_text());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "\nReading standard input into my games.pgn...done\n" + Made);
  EXPECT_TRUE(read_file(f.path + "/my games.pgn") == games_text());
  const std::string db = read_file(f.path + "/my games.trovik");
  ASSERT_EQ(db.size(), plain_database().size());
  EXPECT_EQ(db.substr(0, 8), std::string("\0\0\0\0\0\0\0\x64", 8));  // the first offset given
  EXPECT_TRUE(db.substr(8) == plain_database().substr(8));
  struct Case {
    std::string args, input, message;
  } cases[] = {
      {"make -", "", "Missing PGN file name to write standard input to...\n"},
      {"make - x.pgn.gz", "", "Could not write x.pgn.gz: the text of standard input is written as it "
                              "comes, to a name without a packing's suffix\n"},
      {"make - x.pgn 12x", "", "Wrong first game offset: '12x'\n"},
      {"", "make - x.pgn\n", "make - reads the PGN text from standard input, which holds the "
                             "commands here: run it as a command of its own (veltrane make - NAME.pgn)\n"},
      {"make - 'my games.pgn'", "1. d4 *\n",
       "\nReading standard input into my games.pgn...\nCould not read standard input: my games.pgn "
       "exists and holds another text: move it away, or make the database from it\n"},
  };
  for (const Case& c : cases) {
    const dbtest::Run e = run_program(f, c.args, c.input);
    EXPECT_EQ(e.status, c.args.empty() ? 0 : 1) << c.args;
    EXPECT_EQ(e.err, c.message) << c.args;
  }
  EXPECT_EQ(files_in(f), (std::set<std::string>{"my games.pgn", "my games.trovik", "my games.trovik.idx"}));
}

}  // namespace
