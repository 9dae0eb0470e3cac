// Speed of "make" and of the scan, in process.
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "benches.h"
#include "db_helpers.h"
#include "shared_data.h"

namespace {

// The shared PGN files the scanner accepts, concatenated `copies` times.
std::string big_pgn(int copies) {
  const std::string dir = SharedData::path("pgn");
  std::string one;
  // A folder that cannot be opened adds nothing, so the result is then an empty string.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The length test must come first: for a name shorter than four characters, size() - 4 wraps
      // round and substr throws.
      if (name.size() < 5 || name.substr(name.size() - 4) != ".pgn" ||
          name.find("pgn4web_test") != std::string::npos || name.find("uci-moves") != std::string::npos)
        continue;
      std::ifstream in(dir + "/" + name, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      // The added newlines keep the last game of one file apart from the first tag of the next,
      // even when a file ends without a newline.
      one += ss.str() + "\n\n";
    }
    closedir(d);
  }
  std::string all;
  for (int i = 0; i < copies; ++i)
    all += one;
  return all;
}

}  // namespace

std::string Bench::database() {
  const std::string missing = SharedData::missing("pgn");
  if (!missing.empty()) return missing;
  const std::string pgn = big_pgn(10);
  // All the text is in memory before the clock starts, so disk reading stays out of the make
  // figure.
  auto t = std::chrono::steady_clock::now();
  MemoryWriter out;
  Parser::MakeStats s;
  std::ostringstream log;  // what make says of the games it does not store
  Parser::ImportOptions options;
  options.log = &log;
  Parser::build_database(pgn.data(), pgn.data() + pgn.size(), 0, out, s, options);
  double secs = seconds_since(t);
  // A megabyte is 1e6 bytes here: 50,000,000 bytes in 0.5 s print as 100.0 MB/s.
  std::printf("  make: %.1f MB/s, %.0f games/s (%.1f MB, %lld games, %lld of them broken)\n",
              pgn.size() / 1e6 / secs, s.games / secs, pgn.size() / 1e6, static_cast<long long>(s.games),
              static_cast<long long>(s.skipped));
  const std::vector<std::uint16_t> words = dbtest::to_words(out.bytes);
  for (const char* q : {R"({"sub-fen": "8/8/8/4p3/4P3/8/8/8"})", R"({"material": "KRKR"})",
                        R"({"white-move": "Nf3"})"}) {
    // The clock restarts for each query, so a rate covers one run_query call and the summing of
    // its records.
    t = std::chrono::steady_clock::now();
    std::uint64_t moves = 0, games = 0;
    for (const Trovik::ThreadRecord& d : dbtest::run_query(words, q, 1)) {
      moves += d.movesScanned;
      games += d.matches.size();
    }
    secs = seconds_since(t);
    std::printf("  %s: %.1f M moves/s, %llu matches\n", q, moves / secs / 1e6,
                static_cast<unsigned long long>(games));
  }
  return "";
}
