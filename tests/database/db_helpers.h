// Helpers of the database tests: making a database in memory from PGN text (also on
// several threads, compared with one scan in order), reading records back, and running a
// query on a database image cut into any number of chunks.
#ifndef VELTRANE_TESTS_DATABASE_DB_HELPERS_H
#define VELTRANE_TESTS_DATABASE_DB_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "database/index/index.h"
#include "database/index/writer.h"
#include "database/commands/make.h"
#include "database/query/compiler.h"
#include "database/scan/results.h"
#include "database/scan/scan.h"

namespace dbtest {

// The database bytes of a PGN text (the scan must succeed).
inline std::vector<std::uint8_t> make_bytes(const std::string& pgn, std::uint64_t first = 0,
                                            Parser::MakeStats* stats = nullptr) {
  MemoryWriter out;
  Parser::MakeStats s;
  Parser::build_database(pgn.data(), pgn.data() + pgn.size(), first, out, s);
  if (stats)
    *stats = s;
  return out.bytes;
}

// The bytes as 16-bit words (a trailing odd byte is dropped, as the mapping does).
inline std::vector<std::uint16_t> to_words(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> w(bytes.size() / 2);
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return w;
}

// A query compiled for a test and the records of its scan, which point to it (so it is
// held where a move of the whole leaves it in place). Iterates over the records.
struct ScannedQuery {
  std::unique_ptr<Trovik::Query> query = std::make_unique<Trovik::Query>();
  std::vector<Trovik::ThreadRecord> records;
  std::vector<Trovik::ThreadRecord>::const_iterator begin() const { return records.begin(); }
  std::vector<Trovik::ThreadRecord>::const_iterator end() const { return records.end(); }
};

// Runs a compiled query over the words cut into `chunks` chunks, each scanned into a
// record of its own (with the game index when one is given); returns the records in file
// order (none when the query is refused).
inline ScannedQuery run_query(const std::vector<std::uint16_t>& words, const std::string& query,
                              std::size_t chunks,
                              std::shared_ptr<const Trovik::Index> index = nullptr) {
  ScannedQuery scanned;
  Trovik::Query& q = *scanned.query;
  std::string error;
  if (!Trovik::compile(query, q, error))
    return scanned;
  q.baseAddress = words.data();
  q.dbSize = words.size();
  q.index = std::move(index);
  Trovik::Chunks cut;
  cut.plan(q, chunks, 1);
  scanned.records.assign(chunks, Trovik::ThreadRecord(q));
  std::size_t i;
  std::uint64_t begin, end;
  while (cut.take(0, i, begin, end))
    Trovik::scan_chunk(scanned.records[i], i, begin, end);
  return scanned;
}

// The answer document of a query, with the timing fields replaced by 0.
inline std::string answer(const std::vector<std::uint16_t>& words, const std::string& query,
                          std::size_t chunks = 1,
                          std::shared_ptr<const Trovik::Index> index = nullptr) {
  const ScannedQuery scanned = run_query(words, query, chunks, std::move(index));
  std::vector<const Trovik::ThreadRecord*> ptrs;
  for (const Trovik::ThreadRecord& d : scanned)
    ptrs.push_back(&d);
  return ptrs.empty() ? "" : Trovik::result_document(ptrs, 0);
}

// The matches of a query as "ofs:ply,ply;" text, in file order.
inline std::string matches(const std::vector<std::uint16_t>& words, const std::string& query,
                           std::size_t chunks = 1) {
  std::string s;
  for (const Trovik::ThreadRecord& d : run_query(words, query, chunks))
    for (const Trovik::MatchingGame& g : d.matches) {
      s += std::to_string(g.ofs) + ":";
      for (std::size_t i = 0; i < g.plies.size(); ++i)
        s += (i ? "," : "") + std::to_string(g.plies[i]);
      s += ";";
    }
  return s;
}

// What an import of a PGN text gave.
struct Outcome {
  std::vector<std::uint8_t> bytes, index;
  std::string log;
  Parser::MakeStats stats;
};

inline Outcome import(const std::string& pgn, std::size_t threads, std::size_t chunkSize,
                      std::uint64_t first = 0) {
  Outcome r;
  MemoryWriter out;
  std::ostringstream log;
  Trovik::IndexWriter index("games.pgn", pgn.size());
  Parser::ImportOptions options;
  options.threads = threads;
  options.chunkSize = chunkSize;
  options.log = &log;
  options.index = &index;
  Parser::build_database(pgn.data(), pgn.data() + pgn.size(), first, out, r.stats, options);
  r.bytes = out.bytes;
  index.confirm_copies(to_words(out.bytes).data(), threads);
  r.index = index.bytes();
  r.log = log.str();
  return r;
}

inline const std::vector<std::size_t> AllThreads = {1, 2, 3, 8, 15}, AllSizes = {1, 5, 64, 0};

// Compares thread counts and chunk sizes (0: the size chosen) with the scan of the whole
// text in one chunk.
inline void expect_same_as_one_scan(const std::string& pgn, const std::string& what,
                             const std::vector<std::size_t>& threadCounts = AllThreads,
                             const std::vector<std::size_t>& chunkSizes = AllSizes) {
  const Outcome one = import(pgn, 1, pgn.size() + 1, 7);
  for (std::size_t threads : threadCounts)
    for (std::size_t chunkSize : chunkSizes) {
      const Outcome r = import(pgn, threads, chunkSize, 7);
      const std::string where = what + ", " + std::to_string(threads) + " threads, chunks of " +
                                std::to_string(chunkSize);
      EXPECT_TRUE(r.bytes == one.bytes) << where;
      EXPECT_TRUE(r.index == one.index) << where;
      EXPECT_EQ(r.log, one.log) << where;
      EXPECT_EQ(r.stats.games, one.stats.games) << where;
      EXPECT_EQ(r.stats.moves, one.stats.moves) << where;
      EXPECT_EQ(r.stats.corrected, one.stats.corrected) << where;
      EXPECT_EQ(r.stats.skipped, one.stats.skipped) << where;
    }
}

}  // namespace dbtest

#endif
