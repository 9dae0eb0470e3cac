// Probing cases that the table alone cannot answer (forced captures, en
// passant, mate), agreement of an older encoding of the same tables, and the
// two tablebase lines of the board diagram.
#include <gtest/gtest.h>

#include <sstream>

#include "tablebases/tbprobe.h"
#include "tb_util.h"

using namespace Tablebases;

namespace {

class TablebaseProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (needsTables) {
      REQUIRE_SYZYGY();
      use(tbtest::syzygy_dir());
    }
  }
  void TearDown() override { init(""); }
  static void use(const std::string& paths) {
    ::testing::internal::CaptureStdout();
    init(paths);
    ::testing::internal::GetCapturedStdout();
  }
  // Sets pos from fen and returns its WDL with the state in *s.
  int wdl(const std::string& fen, ProbeState* s) {
    pos.set(fen, false, &st, nullptr);
    return probe_wdl(pos, s);
  }
  int dtz(const std::string& fen, ProbeState* s) {
    pos.set(fen, false, &st, nullptr);
    return probe_dtz(pos, s);
  }
  StateInfo st;
  Position pos;
  bool needsTables = true;
};

// Cases answered without reading any table.
class TablebaseProbeWithoutTables : public TablebaseProbe {
 protected:
  TablebaseProbeWithoutTables() { needsTables = false; }
};

TEST_F(TablebaseProbeWithoutTables, ForcedCaptureNeedsNoTable) {
  // The black king's only move takes the queen. With the table made unreadable
  // the answer still comes, and nothing is reported about the file.
  std::string dir = tbtest::make_temp_dir();
  tbtest::write_file(dir + "/KQvK.rtbw", std::string(64, 'x'));
  use(dir);
  ::testing::internal::CaptureStderr();
  ProbeState s;
  int v = wdl("7K/8/8/8/8/8/1Q6/k7 b - - 0 1", &s);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s, BestMoveZeroesDTZ);
  EXPECT_EQ(v, WDLDraw);
  std::filesystem::remove_all(dir);
}

TEST_F(TablebaseProbe, EnPassantIsSearchedNotStored) {
  ProbeState s;
  // White wins only by taking en passant; without the right the pawns are drawn.
  EXPECT_EQ(wdl("8/8/8/3pP2k/8/8/8/K7 w - d6 0 1", &s), WDLWin);
  EXPECT_EQ(s, BestMoveZeroesDTZ);
  EXPECT_EQ(dtz("8/8/8/3pP2k/8/8/8/K7 w - d6 0 1", &s), 1);
  EXPECT_EQ(wdl("8/8/8/3pP2k/8/8/8/K7 w - - 0 1", &s), WDLDraw);
  EXPECT_EQ(s, ProbeSuccess);
  // Here the capture saves White from a loss.
  EXPECT_EQ(wdl("8/8/8/3pPk2/8/8/8/K7 w - d6 0 1", &s), WDLDraw);
  EXPECT_EQ(wdl("8/8/8/3pPk2/8/8/8/K7 w - - 0 1", &s), WDLLoss);
}

TEST_F(TablebaseProbe, MatedSideHasDtzMinusOne) {
  // The KQvK distance table stores White to move: the mated side's value
  // comes from the one-ply search, which finds no move.
  ProbeState s;
  EXPECT_EQ(wdl("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", &s), WDLLoss);
  EXPECT_EQ(dtz("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", &s), -1);
  EXPECT_EQ(s, ProbedOpponentSide);
  // The side to mate: one ply to mate.
  EXPECT_EQ(dtz("k7/8/1K6/8/8/8/8/6Q1 w - - 0 1", &s), 1);
  EXPECT_EQ(s, ProbeSuccess);
}

TEST_F(TablebaseProbe, BackRankPawnIsNoTablePosition) {
  ProbeState s;
  wdl("P7/8/8/3k4/8/8/8/K7 w - - 0 1", &s);
  EXPECT_EQ(s, ProbeFailed);
}

// The older encoding of three tables answers every position as the current one
// (tables reached by promotions come from the current set).
TEST_F(TablebaseProbe, OlderEncodingAgrees) {
  SKIP_WITHOUT_SHARED("syzygy/older-encoding/KQvK.rtbw");
  const std::string older = tbtest::syzygy_dir() + "/older-encoding";
  for (PieceType pt : {PAWN, QUEEN, ROOK}) {
    std::vector<Piece> material = {W_KING, make_piece(WHITE, pt), B_KING};
    std::vector<int> results[2];
    for (int pass = 0; pass < 2; ++pass) {
      use(pass ? older + ":" + tbtest::syzygy_dir() : tbtest::syzygy_dir());
      auto collect = [&](Position& p) {
        ProbeState s1, s2;
        results[pass].push_back(probe_wdl(p, &s1));
        results[pass].push_back(probe_dtz(p, &s2));
        results[pass].push_back(s1 * 16 + s2);
      };
      tbtest::for_sample_positions(material, tbtest::sanitized() ? 2000 : 30000, collect);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t i = 0; i < results[0].size(); ++i)
      ASSERT_EQ(results[0][i], results[1][i]) << "piece " << pt << " item " << i;
  }
}

// The diagram's last lines: the probe results when the tables cover the position.
TEST_F(TablebaseProbe, DiagramLines) {
  struct Case {
    const char* fen;
    const char* tail;  // expected end of the diagram, or "" for no tablebase lines
  };
  const Case cases[] = {
      {"8/8/8/3k4/8/8/7Q/K7 w - - 0 1", "\nTablebases WDL:  Win (Success)\nTablebases DTZ:   "},
      {"8/8/8/3pP2k/8/8/8/K7 w - d6 0 1",
       "\nTablebases WDL:  Win (Best move zeroes DTZ)\nTablebases DTZ:    1 (Best move zeroes DTZ)"},
      {"8/8/8/3k4/8/8/7Q/K7 b - - 0 1", "\nTablebases WDL: Loss (Success)\nTablebases DTZ:  -"},
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1",
       "\nTablebases WDL: Loss (Success)\nTablebases DTZ:   -1 (Probed opponent side)"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", ""},                  // castling right held
      {"4k3/8/8/8/8/8/8/RNB1K2R w - - 0 1", ""},               // more pieces than any table
      {"4k3/8/8/8/8/8/8/RN2K2R w - - 0 1", "\nTablebases WDL: Draw (Failed)\nTablebases DTZ:    0 (Failed)"},
      {"8/8/8/3k4/3n4/3n4/8/K2R4 w - - 0 1", "\nTablebases DTZ: "}};  // KNNvKR: a five-piece table
  for (const Case& c : cases) {
    pos.set(c.fen, false, &st, nullptr);
    std::ostringstream os;
    os << pos << diagram_lines(pos);
    std::string text = os.str();
    std::size_t at = text.find("\nTablebases WDL: ");
    if (!*c.tail) {
      EXPECT_EQ(at, std::string::npos) << c.fen;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.fen;
    EXPECT_NE(text.find(c.tail, at), std::string::npos) << c.fen << "\n" << text.substr(at);
    EXPECT_EQ(text.find('\n', text.find("\nTablebases DTZ: ") + 1), std::string::npos) << c.fen;
  }
  use("");
  pos.set("8/8/8/3k4/8/8/7Q/K7 w - - 0 1", false, &st, nullptr);
  std::ostringstream os;
  os << pos;
  EXPECT_EQ(os.str().find("Tablebases"), std::string::npos);
}

}  // namespace
