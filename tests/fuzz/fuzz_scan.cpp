// Fuzz target: the database scan on any bytes, with queries that use every rule; the
// matches and move counts must not depend on the number of chunks, nor the explorer's
// list of next moves (written in SAN from boards that any bytes can make).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/position.h"
#include "database/query/compiler.h"
#include "database/scan/scan.h"
#include "app/startup.h"
#include "../database/db_helpers.h"

namespace {

const char* const Queries[] = {
    R"({"pass": 1})",
    R"({"sequence": [{"result": ["1-0", "*"], "stm": "white"}, {"captured": "QRBNP"},
        {"streak": [{"moved": "K"}, {"captured": ""}]}, {"result-type": "mate"}]})",
    R"({"sub-fen": ["8/8/8/8/8/8/8/8", "rnbqkbnr/pppppppp/8/8/8/8/8/8"], "material": "KQKQ",
        "imbalance": "QvR", "white-move": ["O-O", "Nbd2", "e4", "exd8=Q"], "black-move": "O-O-O"})",
    R"({"result-type": "stalemate"})",
    R"({"result-type": "mate"})",
    R"({"pass": true, "next-moves": true, "limit": 1})",
    R"({"streak": [{"captured": "QRBNP"}, {"pass": true}], "next-moves": true})",
};

// The total of moves scanned and the matches of all chunks in order.
std::string run(const Trovik::Query& q, std::size_t chunks) {
  Trovik::Chunks cut;
  cut.plan(q, chunks, 1);
  std::uint64_t moves = 0;
  std::string s;
  std::size_t i;
  std::uint64_t begin, end;
  while (cut.take(0, i, begin, end)) {
    Trovik::ThreadRecord d(q);
    Trovik::scan_chunk(d, i, begin, end);
    moves += d.movesScanned;
    for (const Trovik::MatchingGame& g : d.matches) {
      s += std::to_string(g.ofs);
      for (std::uint64_t p : g.plies)
        s += "," + std::to_string(p);
      s += ";";
    }
  }
  return std::to_string(moves) + "|" + s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<Trovik::Query> queries = [] {
    init_tables();
    std::vector<Trovik::Query> v;
    for (const char* text : Queries) {
      Trovik::Query d;
      std::string error;
      if (!Trovik::compile(text, d, error)) {
        std::fprintf(stderr, "%s: %s\n", text, error.c_str());
        std::abort();
      }
      v.push_back(d);
    }
    return v;
  }();
  std::vector<std::uint16_t> words(size / 2);
  if (!words.empty())
    std::memcpy(words.data(), data, words.size() * 2);
  for (std::size_t k = 0; k < queries.size(); ++k) {
    Trovik::Query& q = queries[k];
    q.baseAddress = words.data();
    q.dbSize = words.size();
    // A chunk keeps only the matches a limit can reach, so with a limit the answers, not
    // the chunks' lists, must agree.
    if (q.nextMoves) {
      if (dbtest::answer(words, Queries[k], 1) != dbtest::answer(words, Queries[k], 5))
        std::abort();
      continue;
    }
    const std::string one = run(q, 1);
    for (std::size_t chunks : {2u, 3u, 7u, 16u})
      if (run(q, chunks) != one)
        std::abort();
  }
  return 0;
}
