// The registry as a user meets it through "SyzygyPath": what is found in a
// directory list and in which order directories are searched, clearing, both
// colourings of a table, lazy mapping with its magic check, and files that are
// truncated or damaged, which must be refused without a crash or a stray read.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tablebases/tbprobe.h"
#include "tb_util.h"

using namespace Tablebases;
namespace fs = std::filesystem;

namespace {

// Result of probing fen: the state and the value.
struct Probe {
  ProbeState state;
  int value;
};

// Probes fen for its WDL (or, with dtz, its DTZ).
Probe probe_of(const std::string& fen, bool dtz) {
  StateInfo st;
  Position pos;
  pos.set(fen, false, &st, nullptr);
  Probe p;
  p.value = dtz ? probe_dtz(pos, &p.state) : probe_wdl(pos, &p.state);
  return p;
}

Probe wdl_of(const std::string& fen) { return probe_of(fen, false); }
Probe dtz_of(const std::string& fen) { return probe_of(fen, true); }

const char* const WhiteQueenWins = "8/8/8/4k3/8/8/8/KQ6 w - - 0 1";
const char* const BlackQueenWins = "kq6/8/8/8/4K3/8/8/8 b - - 0 1";

class TablebaseRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tbtest::make_temp_dir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    init("");
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Copies a shared table file into the directory sub (created when needed).
  std::string copy_table(const std::string& name, const std::string& sub = "") {
    fs::path d = fs::path(dir) / sub;
    fs::create_directories(d);
    fs::copy_file(tbtest::syzygy_dir() + "/" + name, d / name, fs::copy_options::overwrite_existing);
    return (d / name).string();
  }
  // Runs init(paths) and returns what it printed on standard output.
  static std::string init_output(const std::string& paths) {
    ::testing::internal::CaptureStdout();
    init(paths);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string dir;
};

TEST_F(TablebaseRegistry, SharedFolderRegistersEveryWdlFile) {
  REQUIRE_SYZYGY();
  EXPECT_EQ(init_output(tbtest::syzygy_dir()), "info string Found 42 tablebases\n");
  EXPECT_EQ(MaxCardinality, 5);
}

TEST_F(TablebaseRegistry, EmptyPathClearsSilently) {
  REQUIRE_SYZYGY();
  for (const char* paths : {"<empty>", ""}) {
    init_output(tbtest::syzygy_dir());
    ASSERT_EQ(wdl_of(WhiteQueenWins).state, ProbeSuccess);
    EXPECT_EQ(init_output(paths), "");
    EXPECT_EQ(MaxCardinality, 0);
    EXPECT_EQ(wdl_of(WhiteQueenWins).state, ProbeFailed);
  }
}

TEST_F(TablebaseRegistry, BareKingsAreDrawnWithoutTables) {
  Probe p = wdl_of("8/8/3k4/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(p.state, ProbeSuccess);
  EXPECT_EQ(p.value, WDLDraw);
}

TEST_F(TablebaseRegistry, OneFileServesBothColoursAndLacksDtz) {
  REQUIRE_SYZYGY();
  copy_table("KQvK.rtbw", "b");
  EXPECT_EQ(init_output(dir + "/a:" + dir + "/b"), "info string Found 1 tablebases\n");
  EXPECT_EQ(MaxCardinality, 3);
  for (const char* fen : {WhiteQueenWins, BlackQueenWins}) {
    Probe p = wdl_of(fen);
    EXPECT_EQ(p.state, ProbeSuccess) << fen;
    EXPECT_EQ(p.value, WDLWin) << fen;
    EXPECT_EQ(dtz_of(fen).state, ProbeFailed) << fen;
  }
  Probe lost = wdl_of("8/8/8/4k3/8/8/8/KQ6 b - - 0 1");
  EXPECT_EQ(lost.value, WDLLoss);
  EXPECT_EQ(wdl_of("8/8/8/4k3/8/8/8/KR6 w - - 0 1").state, ProbeFailed);
}

TEST_F(TablebaseRegistry, FirstDirectoryHoldingTheFileWins) {
  REQUIRE_SYZYGY();
  copy_table("KQvK.rtbw", "b");
  std::string first = dir + "/a/KQvK.rtbw";
  fs::create_directories(dir + "/a");
  tbtest::write_file(first, std::string(64, '\0'));  // right name, wrong magic
  init_output(dir + "/a:" + dir + "/b");
  ::testing::internal::CaptureStderr();
  Probe p1 = wdl_of(WhiteQueenWins), p2 = wdl_of(BlackQueenWins);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(p1.state, ProbeFailed);
  EXPECT_EQ(p2.state, ProbeFailed);
  EXPECT_EQ(err, "Corrupted table in file " + first + "\n");  // once, on first use
}

// With a file for every material of up to six pieces, named both ways round,
// each configuration is registered once under its one name: 5 with three
// pieces, 30 with four, 110 with five and 365 with six.
TEST_F(TablebaseRegistry, EveryConfigurationUpToSixPieces) {
  std::vector<std::string> sides = {""};  // piece letters of one side, strongest first
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::string> longer;
    for (const std::string& side : sides)
      if (int(side.size()) == n - 1)
        for (char c : std::string("QRBNP"))
          if (side.empty() || std::string("QRBNP").find(c) >= std::string("QRBNP").find(side.back()))
            longer.push_back(side + c);
    sides.insert(sides.end(), longer.begin(), longer.end());
  }
  for (const std::string& w : sides)
    for (const std::string& b : sides)
      if (!w.empty() && w.size() + b.size() <= 4) tbtest::write_file(dir + "/K" + w + "vK" + b + ".rtbw", "");
  EXPECT_EQ(init_output(dir), "info string Found 510 tablebases\n");
  EXPECT_EQ(MaxCardinality, 6);
}

TEST_F(TablebaseRegistry, DirectoryNamedLikeATableIsNoTable) {
  fs::create_directories(dir + "/KQvK.rtbw");
  EXPECT_EQ(init_output(dir), "info string Found 0 tablebases\n");
}

// Truncated copies of tables of every layout kind are refused, whatever the cut.
TEST_F(TablebaseRegistry, TruncatedFilesAreRefused) {
  REQUIRE_SYZYGY();
  struct Table {
    const char* file;
    const char* fen;  // a position of that table
  };
  // No capture is possible in these positions, so the table itself is read.
  const Table tables[] = {{"KQvKR.rtbw", "8/8/8/4k3/8/7r/8/KQ6 w - - 0 1"},
                          {"KRvKP.rtbw", "8/8/8/4k3/8/3p4/8/KR6 b - - 0 1"},
                          {"KPvKP.rtbw", "8/8/4k3/4p3/8/3P4/8/K7 w - - 0 1"},
                          {"KQvKR.rtbz", "8/8/8/4k3/8/7r/8/KQ6 w - - 0 1"},
                          {"KRvKP.rtbz", "8/8/8/4k3/8/3p4/8/KR6 w - - 0 1"}};
  for (const Table& t : tables) {
    std::string name = t.file, code = name.substr(0, name.size() - 5);
    std::string bytes = tbtest::read_file(tbtest::syzygy_dir() + "/" + name);
    ASSERT_GT(bytes.size(), 200u);
    bool dtz = name.back() == 'z';
    if (dtz) copy_table(code + ".rtbw");
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(4), std::size_t(5), std::size_t(12),
                            std::size_t(40), std::size_t(100), bytes.size() / 2, bytes.size() - 49}) {
      std::string path = dir + "/" + name;
      tbtest::write_file(path, bytes.substr(0, cut));
      init_output(dir);
      ::testing::internal::CaptureStderr();
      Probe p = probe_of(t.fen, dtz);
      std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(p.state, ProbeFailed) << name << " cut at " << cut;
      EXPECT_EQ(err, "Corrupted table in file " + path + "\n") << name << " cut at " << cut;
    }
    fs::remove(dir + "/" + name);
  }
}

// Randomly damaged copies may give wrong answers but never crash or read
// outside their mapping (the sanitizer build checks the second part).
TEST_F(TablebaseRegistry, DamagedFilesNeverCrash) {
  REQUIRE_SYZYGY();
  std::mt19937_64 rng(42);
  const int rounds = tbtest::sanitized() ? 8 : 40;
  for (const char* name : {"KRvKP.rtbw", "KRvKP.rtbz", "KQvKR.rtbz", "KBBvK.rtbw"}) {
    std::string file = name, code = file.substr(0, file.size() - 5);
    std::string bytes = tbtest::read_file(tbtest::syzygy_dir() + "/" + file);
    if (file.back() == 'z') copy_table(code + ".rtbw");
    std::vector<Piece> material;
    for (Color c : {WHITE, BLACK}) material.push_back(make_piece(c, KING));
    std::string white = code.substr(1, code.find('v') - 1), black = code.substr(code.find('v') + 2);
    for (char ch : white) material.push_back(make_piece(WHITE, PieceType(std::string(" PNBRQ").find(ch))));
    for (char ch : black) material.push_back(make_piece(BLACK, PieceType(std::string(" PNBRQ").find(ch))));
    for (int round = 0; round < rounds; ++round) {
      std::string damaged = bytes;
      int flips = 1 + int(rng() % 16);
      for (int i = 0; i < flips; ++i) {
        // Damage mostly the header and index data, where decoding is steered.
        std::size_t at = rng() % 2 ? rng() % std::min<std::size_t>(damaged.size(), 512) : rng() % damaged.size();
        damaged[at] = char(rng());
      }
      tbtest::write_file(dir + "/" + file, damaged);
      init_output(dir);
      ::testing::internal::CaptureStderr();
      tbtest::for_sample_positions(material, 200, [&](Position& pos) {
        ProbeState s;
        int v = file.back() == 'z' ? probe_dtz(pos, &s) : probe_wdl(pos, &s);
        if (s != ProbeFailed && file.back() == 'w') {
          EXPECT_TRUE(v >= WDLLoss && v <= WDLWin);
        }
      });
      ::testing::internal::GetCapturedStderr();
    }
    fs::remove(dir + "/" + file);
    fs::remove(dir + "/" + code + ".rtbw");
  }
}

}  // namespace
