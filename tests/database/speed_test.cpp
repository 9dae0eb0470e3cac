// Speed of "make" and of the scan, in process (disabled by default; a benchmark, not a
// test): run with --gtest_also_run_disabled_tests --gtest_filter='*Speed*'.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>

#include "db_helpers.h"
#include "shared_data.h"

namespace {

// The shared PGN files the scanner accepts, concatenated `copies` times.
std::string big_pgn(int copies) {
  const std::string dir = std::string(VELTRANE_SHARED) + "/pgn";
  std::string one;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The length test comes first because size() - 4 would wrap round for an entry such as "..",
      // and substr would throw. The two names are left out so that the scan does not stop at their
      // text.
      if (name.size() < 5 || name.substr(name.size() - 4) != ".pgn" ||
          name.find("pgn4web_test") != std::string::npos || name.find("uci-moves") != std::string::npos)
        continue;
      std::ifstream in(dir + "/" + name, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      // The line feeds keep the first tag of the next file off the last line of this one, which
      // may lack its own.
      one += ss.str() + "\n\n";
    }
    closedir(d);
  }
  std::string all;
  for (int i = 0; i < copies; ++i)
    all += one;
  return all;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(DatabaseSpeed, DISABLED_MakeAndScan) {
  SKIP_WITHOUT_SHARED("pgn");
  const std::string pgn = big_pgn(10);
  auto t = std::chrono::steady_clock::now();
  Parser::MakeStats s;
  const std::vector<std::uint8_t> bytes = dbtest::make_bytes(pgn, 0, &s);
  double secs = seconds_since(t);
  // Megabytes are decimal and count PGN input, not database output: 20,000,000 bytes in 2 s print
  // as 10 MB/s. Building the text is outside the measured time.
  std::cout << "make: " << pgn.size() / 1e6 / secs << " MB/s, " << s.games / secs << " games/s\n";
  const std::vector<std::uint16_t> words = dbtest::to_words(bytes);
  for (const char* q : {R"({"sub-fen": "8/8/8/4p3/4P3/8/8/8"})", R"({"material": "KRKR"})",
                        R"({"white-move": "Nf3"})"}) {
    t = std::chrono::steady_clock::now();
    std::uint64_t moves = 0, games = 0;
    // The answer comes in parts, each with its own counts, so both totals are summed over them.
    // The conversion to words was done before the clock restarted.
    for (const Trovik::Data& d : dbtest::run_query(words, q, 1)) {
      moves += d.movesScanned;
      games += d.matches.size();
    }
    secs = seconds_since(t);
    std::cout << q << ": " << moves / secs / 1e6 << " M moves/s, " << games << " matches\n";
  }
}

}  // namespace
