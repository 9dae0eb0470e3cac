// Perft counts of the well-known positions, of a few lines of the published
// suites kept in tests/data/board, and of the whole suites in ../shared
// (standard and Chess960). Each suite position is checked at the deepest
// listed depth whose count stays within a per-suite budget, so the whole
// suite runs in about a second; the sanitizer build uses smaller budgets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "perft.h"
#include "shared_data.h"

namespace {

const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* Kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

bool sanitized() { return std::getenv("VELTRANE_SANITIZE") != nullptr; }

std::uint64_t perft_of(const std::string& fen, int depth, bool chess960 = false) {
  Position pos;
  StateInfo st;
  pos.set(fen, chess960, &st, nullptr);
  return perft(pos, depth);
}

TEST(Perft, StartPosition) {
  EXPECT_EQ(perft_of(StartFen, 4), 197281u);
  if (!sanitized()) {
    EXPECT_EQ(perft_of(StartFen, 6), 119060324u);
  }
}

TEST(Perft, Kiwipete) {
  EXPECT_EQ(perft_of(Kiwipete, 3), 97862u);
  if (!sanitized()) {
    EXPECT_EQ(perft_of(Kiwipete, 5), 193690690u);
  }
}

struct PerftCase {
  std::string name;
  std::string fen;
  bool chess960;
  std::vector<std::pair<int, std::uint64_t>> counts;  // depth, leaves
};

// Reads "FEN ;D1 n ;D2 n ..." lines; '#' lines are comments.
std::vector<PerftCase> read_epd(const std::string& path, bool chess960) {
  std::vector<PerftCase> cases;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t semi = line.find(';');
    if (line.empty() || line[0] == '#' || semi == std::string::npos) continue;
    PerftCase c{line.substr(0, semi), line.substr(0, semi), chess960, {}};
    std::istringstream fields(line.substr(semi));
    std::string d;
    std::uint64_t n;
    while (fields >> d >> n) c.counts.emplace_back(std::stoi(d.substr(2)), n);
    cases.push_back(c);
  }
  return cases;
}

// Reads "id NAME" / "epd FEN" / "perft DEPTH COUNT" blocks. Positions whose id
// starts with "xfen" or that come from a Chess960 file use Chess960 rules.
std::vector<PerftCase> read_perft(const std::string& path, bool chess960) {
  std::vector<PerftCase> cases;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "id")
      cases.push_back({line.substr(3), "", chess960 || line.compare(3, 4, "xfen") == 0, {}});
    else if (word == "epd" && !cases.empty())
      cases.back().fen = line.substr(4);
    else if (word == "perft" && !cases.empty()) {
      int depth;
      std::uint64_t n;
      fields >> depth >> n;
      cases.back().counts.emplace_back(depth, n);
    }
  }
  return cases;
}

struct Suite {
  const char* file;  // under ../shared/epd, or under tests/data/board when inRepo
  bool inRepo;
  bool epdFormat;
  bool chess960;
  std::size_t positions;
  std::uint64_t budget, sanitizeBudget;  // largest leaf count checked per position
};

class PerftSuite : public ::testing::TestWithParam<Suite> {};

TEST_P(PerftSuite, MatchesPublishedCounts) {
  const Suite& s = GetParam();
  if (!s.inRepo) SKIP_WITHOUT_SHARED(std::string("epd/") + s.file);
  const std::string path =
      s.inRepo ? std::string(VELTRANE_TEST_DATA) + "/board/" + s.file : SharedData::path(std::string("epd/") + s.file);

  const std::vector<PerftCase> cases =
      s.epdFormat ? read_epd(path, s.chess960) : read_perft(path, s.chess960);
  ASSERT_EQ(cases.size(), s.positions);

  const std::uint64_t budget = sanitized() ? s.sanitizeBudget : s.budget;
  std::size_t checked = 0;
  for (const PerftCase& c : cases) {
    std::pair<int, std::uint64_t> deepest{0, 0};
    for (const auto& dc : c.counts)
      if (dc.second <= budget && dc.first > deepest.first) deepest = dc;
    if (!deepest.first) continue;  // every listed count is beyond the budget
    ++checked;
    EXPECT_EQ(perft_of(c.fen, deepest.first, c.chess960), deepest.second)
        << c.name << " depth " << deepest.first;
  }
  EXPECT_GE(2 * checked, cases.size());
}

// Test names show the suite file.
void PrintTo(const Suite& s, std::ostream* os) { *os << s.file; }

INSTANTIATE_TEST_SUITE_P(Repo, PerftSuite,
                         ::testing::Values(Suite{"perft.epd", true, true, false, 7, 3000000, 20000},
                                           Suite{"perft960.epd", true, true, true, 5, 3000000, 20000}));

INSTANTIATE_TEST_SUITE_P(
    Shared, PerftSuite,
    ::testing::Values(Suite{"perft/pychess_perftsuite.epd", false, true, false, 127, 3000000, 20000},
                      Suite{"perft/pychess_perftsuite2.epd", false, true, false, 32, 4000000, 2000000},
                      Suite{"perft/python-chess_tricky.perft", false, false, false, 19, 5000000, 50000},
                      Suite{"perft/python-chess_random.perft", false, false, false, 6838, 40000, 500},
                      Suite{"perft960/python-chess_chess960.perft", false, false, true, 960, 300000, 2000},
                      Suite{"perft960/pychess_frc_perftsuite.epd", false, true, true, 9, 3000000, 20000}));

}  // namespace
