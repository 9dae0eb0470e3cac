// "games": the scan threads hand each finished chunk's matches to the calling thread,
// which writes them in chunk order. A thread takes a new chunk only while fewer than
// Window chunks per thread wait to be written, so a slow reader of the output holds the
// scan back instead of letting matches pile up. The scan threads come from the database's
// pool; when the chunk to be written next has not been handed out (the pool's threads are
// busy elsewhere), the writer scans it itself.
#include "database/commands/games.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "database/common/db_file.h"
#include "database/index/index.h"
#include "database/scan/index_use.h"
#include "database/query/compiler.h"
#include "database/scan/scan.h"
#include "database/commands/trovik.h"
#include "database/common/work_pool.h"

namespace Trovik::Commands {

namespace {

constexpr std::size_t Window = 4;              // chunks per thread taken and not yet written
constexpr std::size_t BufferSize = 1 << 20;    // bytes handed to the sink at once

// A finished chunk's matches; `foreign` when its blocks of the database are not the ones
// the index knows (the matches are then not to be trusted).
struct Batch {
  std::vector<Scan::MatchingGame> matches;
  bool foreign = false;
};

// The finished chunks on their way from the scan threads to the writer.
struct ChunkQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::size_t, Batch> ready;  // by chunk index
  std::size_t open = 0;      // chunks taken (or about to be) and not yet written
  std::size_t taken = 0;     // chunks handed out: those below have been taken
  bool exhausted = false;    // no chunk is left to take
  bool stop = false;         // the writer needs no more chunks
};

// A thread's way through the chunks: its record of the query, and its last chunk's matches.
struct ChunkScanner {
  explicit ChunkScanner(const Querying::Query& query) : data(query) {}
  // Takes the next chunk (the caller has counted it in h.open) and, when there was one,
  // scans it and hands its matches over; false when none was left.
  bool scan_next(Scan::Chunks& chunks, ChunkQueue& h) {
    std::size_t index;
    std::uint64_t begin, end;
    if (!chunks.take(previous, index, begin, end)) {
      std::lock_guard<std::mutex> lock(h.mutex);
      --h.open;
      h.exhausted = true;
      h.changed.notify_all();
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(h.mutex);
      h.taken = std::max(h.taken, index + 1);
    }
    data.matches.clear();
    data.chunks.clear();
    data.indexMismatch = false;
    Scan::scan_chunk(data, index, begin, end);
    previous = data.matches.size();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.ready.emplace(index, Batch{std::move(data.matches), data.indexMismatch});
    data.matches = {};
    h.changed.notify_all();
    return true;
  }
  Scan::ThreadRecord data;
  std::size_t previous = 0;
};

// One scan thread: takes chunks while the window allows and hands their matches over.
void scan_for_writer(const Querying::Query& query, Scan::Chunks& chunks, ChunkQueue& h,
                     std::size_t window) {
  ChunkScanner scanner(query);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(h.mutex);
      h.changed.wait(lock, [&] { return h.stop || h.open < window; });
      if (h.stop)
        return;
      ++h.open;
    }
    if (!scanner.scan_next(chunks, h))
      return;
  }
}

// The matches of chunk `next` for the writer: waits for the thread that scans it, or
// scans it itself when no thread has taken it; false when no chunk is left.
bool next_batch(std::size_t next, Scan::Chunks& chunks, ChunkQueue& h, ChunkScanner& own,
                Batch& batch) {
  std::unique_lock<std::mutex> lock(h.mutex);
  for (;;) {
    const auto it = h.ready.find(next);
    if (it != h.ready.end()) {
      batch = std::move(it->second);
      h.ready.erase(it);
      --h.open;
      h.changed.notify_all();
      return true;
    }
    if (h.exhausted && !h.open)
      return false;  // every chunk has been written
    if (h.taken <= next && !h.exhausted) {
      ++h.open;
      lock.unlock();
      own.scan_next(chunks, h);
      lock.lock();
    } else {
      h.changed.wait(lock);
    }
  }
}

// Collects the output and hands it to the sink in large chunks.
class Output {
 public:
  explicit Output(const TextSink& s) : sink(s) { buffer.reserve(BufferSize); }
  bool put(const char* bytes, std::size_t size) {
    if (buffer.size() + size > BufferSize && !flush())
      return false;
    if (size >= BufferSize)
      return sink(bytes, size);
    buffer.append(bytes, size);
    return true;
  }
  bool flush() {
    const bool ok = buffer.empty() || sink(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  }

 private:
  const TextSink& sink;
  std::string buffer;
};

// The writer: the listed matches' text, chunk by chunk in file order, until the limit;
// then the scan threads are told to end. False with the reason when the index does not
// place a game or the sink refuses the text.
bool write_batches(const Querying::Query& query, const Indexing::Index& index, const char* pgn,
                   std::uint64_t pgnSize, Scan::Chunks& chunks, ChunkQueue& h, ChunkScanner&& own,
                   Output& out, std::string& error) {
  std::uint64_t seen = 0, written = 0;
  std::string_view lastEol;  // the line end of the last game written
  bool ok = true;
  Batch batch;
  for (std::size_t next = 0; ok && !(query.limit && written >= query.limit); ++next) {
    if (!next_batch(next, chunks, h, own, batch))
      break;
    if (batch.foreign) {
      error = "the index file " + index.path() + " " + Indexing::FOREIGN_INDEX;
      ok = false;
    }
    for (std::size_t k = 0; ok && k < batch.matches.size(); ++k) {
      const Scan::MatchingGame& g = batch.matches[k];
      if (seen++ < query.skip)
        continue;
      if (query.limit && written >= query.limit)
        break;
      const std::size_t i = index.game_at_or_after(g.record);
      if (i >= index.games() || index.record(i) != g.record) {
        error = "the index does not place the game at offset " + std::to_string(g.ofs) +
                " (run make again)";
        ok = false;
        break;
      }
      std::string_view text;
      if (!game_text(index, i, g.ofs, pgn, pgnSize, text, error)) {
        ok = false;
        break;
      }
      const std::uint64_t begin = index.header(i).pgnOffset, end = begin + text.size();
      // Each game ends with its own line end (a carriage return alone in old Mac files);
      // the blank line before the next game takes the same one.
      const bool cr = end < pgnSize && pgn[end] == '\r';
      const std::string_view eol = !cr ? "\n" : end + 1 < pgnSize && pgn[end + 1] == '\n' ? "\r\n" : "\r";
      ok = out.put(lastEol.data(), lastEol.size()) && out.put(pgn + begin, end - begin) &&
           out.put(eol.data(), eol.size());
      lastEol = eol;
      if (!ok)
        error = "the games could not be written";
      ++written;
    }
  }
  std::lock_guard<std::mutex> lock(h.mutex);
  h.stop = true;
  h.changed.notify_all();
  return ok;
}

}  // namespace

bool game_text(const Indexing::Index& index, std::size_t i, std::uint64_t ofs, const char* pgn,
               std::uint64_t pgnSize, std::string_view& text, std::string& error) {
  const Indexing::GameHeader& at = index.header(i);
  if (at.pgnLength > pgnSize || at.pgnOffset > pgnSize - at.pgnLength) {
    error = "the index does not place the game at offset " + std::to_string(ofs) + " (run make again)";
    return false;
  }
  // The text must be the game's as make read it: the file may have been written since.
  if (Indexing::game_text_hash(pgn + at.pgnOffset, at.pgnLength) != index.text_hash(i)) {
    error = "the PGN file " + index.pgn_path() + " has changed since make read it (the game at " +
            "offset " + std::to_string(ofs) + " is not the one it read): run make again";
    return false;
  }
  text = std::string_view(pgn + at.pgnOffset, at.pgnLength);
  return true;
}

bool write_games(const Querying::Query& query, const Indexing::Index& index, const char* pgn,
                 std::uint64_t pgnSize, std::size_t threads, const TextSink& sink,
                 std::string& error) {
  // Threads beyond the file's chunks would find nothing to take.
  threads = std::max<std::size_t>(1, std::min(threads, Scan::chunk_count(query.dbSize, 1)));
  Querying::Query plan = query;
  plan.nextMoves = false;
  Scan::Chunks chunks;
  chunks.plan(plan, Scan::chunk_count(plan.dbSize, threads), threads);
  ChunkQueue h;
  Output out(sink);
  bool ok = true;
  // Task 0 writes (and scans where need be), the others scan.
  Common::run_parallel(threads + 1, [&](std::size_t task) {
    if (task)
      scan_for_writer(plan, chunks, h, Window * threads);
    else
      ok = write_batches(query, index, pgn, pgnSize, chunks, h, ChunkScanner(plan), out, error);
  });
  if (ok && !out.flush()) {
    error = "the games could not be written";
    ok = false;
  }
  return ok;
}

bool games_command(std::istream& args, bool oneShot, std::size_t threads) {
  Querying::Query q;
  std::string file;
  if (!open_query(args, oneShot, q, file))
    return false;
  if (!q.dbSize)  // an empty database: no game to write, and no index
    return true;
  std::string why;
  const std::shared_ptr<const Indexing::Index> index =
      Scan::find_index(file, q.baseAddress, q.dbSize, why, threads, Indexing::INDEX_ALL, true);
  PgnFile pgn;
  bool ok = index && pgn.map(*index, why);
  if (ok && !Scan::use_index(q, index, why)) {  // header conditions are checked from the index
    std::cerr << "Invalid query: " << why << std::endl;
    return false;
  }
  if (ok) {
    std::cout.flush();
    const TextSink toStdout = [](const char* bytes, std::size_t size) {
      return std::fwrite(bytes, 1, size, stdout) == size;
    };
    ok = write_games(q, *index, pgn.bytes, pgn.size, threads, toStdout, why) &&
         std::fflush(stdout) == 0;
    if (!ok && why.empty())
      why = "the games could not be written";
  }
  if (!ok)
    std::cerr << "Cannot write games: " << why << std::endl;
  return ok;
}

bool PgnFile::map(const Indexing::Index& index, std::string& why) {
  const std::string path = index.pgn_path();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    why = "the PGN file " + path + " that make read is missing";
    return false;
  }
  if (!(why = Common::map_file(path.c_str(), file)).empty())
    return false;
  bytes = reinterpret_cast<const char*>(file.bytes());
  size = file.size();
  if (size != index.pgn_size()) {
    why = "the PGN file " + path + " has changed since make read it (" +
          std::to_string(index.pgn_size()) + " bytes then, " + std::to_string(size) +
          " now): run make again";
    return false;
  }
  return true;
}

}  // namespace Trovik::Commands
