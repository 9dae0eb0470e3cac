// Database scan: the mapped database file is cut into chunks, many more than there are
// threads, and the threads take the chunks in file order, one at a time, until none is
// left, so a thread that runs slower than the others simply takes fewer chunks. Each
// chunk's records are replayed from the start position and the query's rule programs run
// at every ply. Record boundaries are the chain that starts at word 0 (each record ends at
// its first 0 word after the 5-word header); chunks are cut at record starts proven to lie
// on that chain, so every record is scanned exactly once, whatever the bytes and the count.
#ifndef VELTRANE_DATABASE_SCAN_SCAN_H
#define VELTRANE_DATABASE_SCAN_SCAN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "database/scan/thread_record.h"

namespace Trovik::Scan {

// The chunks of one scan, handed out in file order to the threads that share it. Each
// chunk's end is found when the chunk is taken, so cutting costs the threads nothing
// before they start and every cut is searched for once.
class Chunks {
 public:
  // Makes the query's file ready to be taken in `count` chunks (at least one), on up to
  // `threads` threads. Once *stop (when given) is true no further chunk is handed out and
  // the chunks under way end within a few games, for a scan whose answer is no longer
  // wanted. A thread calls *pause (when given) before it takes each chunk, outside the
  // lock, and every few games within one: a scan that must give way to others for a
  // while waits there.
  void plan(const Querying::Query& query, std::size_t count, std::size_t threads,
            const std::atomic<bool>* stop = nullptr, const std::function<void()>* pause = nullptr);
  // Takes the next chunk: true with its index and the words [begin, end) where its
  // records begin; false when every chunk is taken or, with a limit, the chunks taken so
  // far hold skip + limit matches (a later chunk could not be listed). previousMatches
  // is the number of matches of the caller's previous chunk (0 for its first).
  bool take(std::size_t previousMatches, std::size_t& index, std::uint64_t& begin,
            std::uint64_t& end);
  // One thread's share of the scan: empties data's results, then scans chunks of its
  // query (the one planned) into data as long as there are chunks to take.
  void scan(ThreadRecord& data);

 private:
  std::mutex mutex;
  const std::uint16_t* words = nullptr;
  std::uint64_t size = 0;
  std::size_t chunks = 1;
  std::uint64_t goal = 0;     // skip + limit, or 0 without a limit
  const std::atomic<bool>* stop = nullptr;
  const std::function<void()>* pause = nullptr;
  std::size_t next = 0;       // the next chunk to take
  std::uint64_t lastCut = 0;  // where the next chunk begins
  std::uint64_t found = 0;    // matches of the chunks whose scan has been reported
};

// The number of chunks for a file of `size` words scanned by `threads` threads.
std::size_t chunk_count(std::uint64_t size, std::size_t threads);

// Scans chunk `index`, the records that begin in [begin, end): appends its matches to
// data.matches, its moves to data.movesScanned and its record to data.chunks. The chunk
// stops after skip + limit matches of its own when the query has a limit.
void scan_chunk(ThreadRecord& data, std::size_t index, std::uint64_t begin, std::uint64_t end);

}  // namespace Trovik::Scan

#endif
