// The tablebases as a user meets them in the built engine: "SyzygyPath" with a
// directory list, the two diagram lines, a search at a covered root that keeps
// only result-preserving moves and reports the tablebase score and hits, a
// path change during a running search, which waits until the search is over,
// and a table file that cannot be mapped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <filesystem>
#include <regex>
#include <set>

#include "board/movegen.h"
#include "e2e/engine_run.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbroot.h"
#include "tb_util.h"

using namespace Tablebases;

namespace {

// The moves the root filter keeps for fen, as protocol text.
std::set<std::string> kept_moves(const std::string& fen) {
  ::testing::internal::CaptureStdout();
  init(tbtest::syzygy_dir());
  ::testing::internal::GetCapturedStdout();
  StateInfo st;
  Position pos;
  pos.set(fen, false, &st, nullptr);
  Search::RootMoves rootMoves;
  for (const ExtMove& m : MoveList<LEGAL>(pos)) rootMoves.emplace_back(m.move);
  rank_root_moves(pos, rootMoves, true, 1, 6);
  std::set<std::string> moves;
  for (const Search::RootMove& rm : rootMoves) {
    Square f = from_sq(rm.pv[0]), t = to_sq(rm.pv[0]);
    moves.insert({char('a' + file_of(f)), char('1' + rank_of(f)), char('a' + file_of(t)), char('1' + rank_of(t))});
  }
  init("");
  return moves;
}

// The word after "bestmove" in out.
std::string best_move(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("bestmove (\\S+)")) ? m[1].str() : "";
}

TEST(TablebaseEngine, PathOptionAndDiagram) {
  REQUIRE_SYZYGY();
  const std::string dir = tbtest::syzygy_dir();
  BinaryRun r = run_engine("setoption name SyzygyPath value " + dir + ":" + dir + "/older-encoding\n"
                           "position fen 8/8/8/3k4/8/8/7Q/K7 w - - 0 1\nd\n"
                           "setoption name SyzygyPath value <empty>\nd\n"
                           "setoption name SyzygyPath value " + dir + "\nsetoption name syzygypath value\nd\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::size_t found = r.out.find("info string Found 42 tablebases\n");
  ASSERT_NE(found, std::string::npos) << r.out;
  std::size_t again = r.out.find("info string Found 42 tablebases\n", found + 1);
  ASSERT_NE(again, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("info string Found", again + 1), std::string::npos);  // clearing prints nothing
  std::size_t first = r.out.find("\nTablebases WDL:  Win (Success)\nTablebases DTZ: ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_LT(first, again);
  // Neither "<empty>" nor an empty value leaves tables behind.
  EXPECT_EQ(r.out.find("Tablebases", first + 40), std::string::npos) << "cleared tables still shown";
  std::size_t diagrams = 0;
  for (std::size_t at = r.out.find("\nFen: "); at != std::string::npos; at = r.out.find("\nFen: ", at + 1)) ++diagrams;
  EXPECT_EQ(diagrams, 3u);
}

TEST(TablebaseEngine, SearchKeepsTheResultAtACoveredRoot) {
  REQUIRE_SYZYGY();
  struct Case {
    const char* fen;
    const char* score;
  };
  const Case cases[] = {{"8/8/8/3k4/8/8/7Q/K7 w - - 0 1", "score cp 12851"},      // won: 31871 internal
                        {"8/8/4k3/8/8/2r5/8/K2R4 w - - 0 1", "score cp 0"}};       // drawn, with losing moves
  for (const Case& c : cases) {
    const std::set<std::string> kept = kept_moves(c.fen);
    ASSERT_FALSE(kept.empty());
    BinaryRun r = run_engine("setoption name SyzygyPath value " + tbtest::syzygy_dir() + "\nposition fen " + c.fen +
                             "\ngo depth 6\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kept.count(best_move(r.out)), 1u) << c.fen << "\n" << r.out;
    EXPECT_NE(r.out.find(c.score), std::string::npos) << c.fen << "\n" << r.out;
    EXPECT_EQ(r.out.find("bound"), std::string::npos) << c.fen;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("tbhits (\\d+)")));
    EXPECT_GE(std::stoul(m[1].str()), kept.size());
  }
}

TEST(TablebaseEngine, PathChangeWaitsForTheRunningSearch) {
  REQUIRE_SYZYGY();
  std::string dir = tbtest::make_temp_dir();
  tbtest::write_file(dir + "/KQvK.rtbw", tbtest::read_file(tbtest::syzygy_dir() + "/KQvK.rtbw"));
  BinaryRun r = run_engine("setoption name SyzygyPath value " + tbtest::syzygy_dir() +
                           "\nposition fen 8/8/8/3k4/8/8/7Q/K7 w - - 0 1\ngo infinite\n"
                           "setoption name SyzygyPath value " + dir + "\nucinewgame\nstop\nd\n");
  EXPECT_EQ(r.status, 0);
  std::size_t best = r.out.find("bestmove"), rebuilt = r.out.find("info string Found 1 tablebases");
  ASSERT_NE(best, std::string::npos) << r.out;
  ASSERT_NE(rebuilt, std::string::npos) << r.out;
  EXPECT_LT(best, rebuilt);  // the registry was rebuilt after the search, not under it
  EXPECT_NE(r.out.find("Tablebases DTZ:    0 (Failed)", rebuilt), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

// A file that exists but cannot be mapped (a kernel attribute file refuses
// mmap) is a table that cannot be used: reported once, and the search goes on.
TEST(TablebaseEngine, ATableThatCannotBeMappedIsNotUsed) {
  const char* const unmappable = "/sys/devices/system/cpu/online";
  const int fd = open(unmappable, O_RDONLY);
  void* const probe = fd < 0 ? MAP_FAILED : mmap(nullptr, 4, PROT_READ, MAP_SHARED, fd, 0);
  if (fd >= 0) close(fd);
  if (probe != MAP_FAILED) munmap(probe, 4);
  if (fd < 0 || probe != MAP_FAILED) GTEST_SKIP() << "no file that refuses mmap at " << unmappable;

  const std::string dir = tbtest::make_temp_dir();
  for (const char* name : {"/KPvK.rtbw", "/KPvK.rtbz"})
    std::filesystem::create_symlink(unmappable, dir + name);
  BinaryRun r = run_engine("setoption name SyzygyPath value " + dir + "\nposition fen 8/8/8/4k3/8/8/4P3/4K3 w - - 0 1\n"
                           "go depth 8\ngo depth 8\nd\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Could not mmap() " + dir + "/KPvK.rtbw: No such device; the table is not used\n");
  std::size_t best = r.out.find("bestmove ");
  ASSERT_NE(best, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bestmove ", best + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nTablebases WDL: Draw (Failed)\n"), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}

}  // namespace
