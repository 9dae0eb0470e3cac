// The import's threads: the calling thread plans the cuts, starts a reader for each other
// thread and then writes the chunks in file order, checking each one against the end of
// the scan before it. While the next chunk is being read it reads later ones too. A chunk
// nobody has taken yet when its turn comes is read by the writer itself, as the
// continuation of that scan; with one thread there are no readers and every chunk is read
// so, in order. The readers stay a bounded number of chunks ahead of the writer, so memory
// does not grow with the size of the text.
#include "database/pgn/import.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "database/pgn/recorder.h"
#include "database/index/index.h"
#include "database/index/writer.h"
#include "database/pgn/scanner.h"
#include "database/common/progress.h"
#include "database/pgn/skip_report.h"

namespace Parser {

namespace {

constexpr std::size_t MIN_CHUNK = 16 << 10, MAX_CHUNK = 4 << 20;
constexpr std::size_t CHUNKS_PER_THREAD = 16;  // when the size is chosen
constexpr std::size_t AHEAD_PER_THREAD = 4;    // chunks read ahead of the writer
constexpr std::size_t LONGEST_STRETCH = 1 << 20;  // searched for a line opening tags

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first cut after `lower` for a line opening a game's tags at or after `from`: a line
// starting with "[" whose last byte before (white space aside) is not the "]" of another
// tag. The cut lies after the line feed that follows that byte, where a scan reaches the
// state between games when the game before ends with its result. `end` when none is left.
const char* next_cut(const char* lower, const char* from, const char* end) {
  for (const char* p = from; p < end;) {
    const char* nl = static_cast<const char*>(memmem(p, std::size_t(end - p), "\n[", 2));
    if (!nl)
      break;
    const char* last = nl;
    while (last > lower && is_space(last[-1]))
      --last;
    if (last > lower && last[-1] != ']') {
      return static_cast<const char*>(std::memchr(last, '\n', std::size_t(nl + 1 - last))) + 1;
    }
    p = nl + 1;
  }
  return end;
}

// The cuts from begin to end, chunks of at least chunkSize bytes (the last one may be
// shorter). Where no line opens tags for a long stretch, the cut falls anywhere: the chunk
// after it is then read again in order, but no chunk grows with the size of the text.
std::vector<const char*> plan_cuts(const char* begin, const char* end, std::size_t chunkSize) {
  std::vector<const char*> cuts{begin};
  while (std::size_t(end - cuts.back()) > chunkSize) {
    const char* from = cuts.back() + chunkSize;
    const std::size_t stretch = std::max(3 * chunkSize, LONGEST_STRETCH);
    const char* limit = std::size_t(end - from) > stretch ? from + stretch : end;
    const char* cut = next_cut(cuts.back(), from, limit);
    if (cut >= end)
      break;
    cuts.push_back(cut);
  }
  cuts.push_back(end);
  return cuts;
}

// One chunk of the text and what reading it gave.
struct Chunk {
  const char* from = nullptr;
  const char* to = nullptr;
  MemoryWriter records;
  std::string log;
  ScanCounters counters;
  std::size_t corrected = 0;
  std::vector<SkippedGame> skipped;
  std::unique_ptr<Trovik::IndexWriter> index;  // entries of the stored games
  std::unique_ptr<PgnScanner> scanner;  // as it stands where the chunk's scan ended
  std::uint64_t offsetBase = 0;        // added to its games' offsets
  bool taken = false;                   // by a reader thread
  bool read = false;                    // by that thread
};

// Records the games of a chunk and, for an index, describes the stored ones.
class ChunkSink : public GameSink {
 public:
  ChunkSink(GameRecorder& r, Chunk& p, std::ostringstream& l, const char* textBegin)
      : recorder(r), chunk(p), log(l), begin(textBegin) {}
  void game(const GameText& text) override {
    GameText g = text;
    g.offset += chunk.offsetBase;
    const std::size_t size = recorder.record(g, chunk.records, log, chunk.corrected, fault);
    if (!fault.empty())
      chunk.skipped.push_back(skipped_game(g, chunk.counters.games, std::move(fault),
                                           std::size_t(log.tellp()), begin));
    if (size && chunk.index)
      chunk.index->add(Trovik::describe_game(g.text, g.textEnd, std::uint64_t(g.text - begin),
                                             recorder.last_record(), size,
                                             recorder.last_opening()));
  }

 private:
  GameRecorder& recorder;
  Chunk& chunk;
  std::ostringstream& log;
  const char* begin;
  std::string fault;
};

// Reads the chunk with the scanner given, from where it stands to the chunk's end.
void read_chunk(Chunk& chunk, std::unique_ptr<PgnScanner> scanner, GameRecorder& recorder,
                const char* textBegin, const Trovik::IndexWriter* index) {
  chunk.records.bytes.clear();
  chunk.index.reset(index ? new Trovik::IndexWriter(index->part()) : nullptr);
  chunk.counters = {};
  chunk.corrected = 0;
  chunk.skipped.clear();
  std::ostringstream log;
  ChunkSink sink(recorder, chunk, log, textBegin);
  scanner->run(chunk.to, sink, chunk.counters);
  chunk.log = log.str();
  chunk.scanner = std::move(scanner);
}

// The chunks, the readers and the writer's place among the chunks.
class Import {
 public:
  Import(const char* b, const char* e, std::uint64_t first, std::uint64_t base,
         const std::vector<const char*>& cuts, std::size_t threads, Trovik::IndexWriter* indexWriter)
      : begin(b), end(e), firstOffset(first), offsetBase(base), index(indexWriter), chunks(cuts.size() - 1),
        ahead(AHEAD_PER_THREAD * threads) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
      chunks[i].from = cuts[i], chunks[i].to = cuts[i + 1], chunks[i].offsetBase = base;
    try {
      for (std::size_t t = 1; t < std::min(threads, chunks.size()); ++t)
        readers.emplace_back([this] { reader(); });
    } catch (const std::system_error&) {
      // the threads started do the work (the writer alone, if none)
    }
  }
  ~Import() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopped = true;
    }
    wanted.notify_all();
    for (std::thread& t : readers)
      t.join();
  }

  void run(RecordWriter& db, MakeStats& stats, std::ostream& log, bool showProgress);

 private:
  // A scanner made at the chunk's start, as if the text began there.
  std::unique_ptr<PgnScanner> fresh_scanner(std::size_t i) const {
    const std::uint64_t offset = i == 0 ? firstOffset : std::uint64_t(chunks[i].from - begin);
    return std::make_unique<PgnScanner>(begin, end, chunks[i].from, offset);
  }
  // Takes and reads the next chunk when the writer is not too far behind; false if none.
  bool read_next(std::unique_lock<std::mutex>& lock, GameRecorder& recorder);
  void reader();
  // The chunk i read to the end of its scan, which continues `before`'s.
  Chunk& settle(std::size_t i, std::unique_ptr<PgnScanner> before, GameRecorder& recorder);

  const char* begin;
  const char* end;
  std::uint64_t firstOffset, offsetBase;
  Trovik::IndexWriter* index;
  std::vector<Chunk> chunks;
  std::size_t ahead;
  std::mutex mutex;
  std::condition_variable wanted, done;
  std::size_t next = 0;     // the first chunk nobody has taken
  std::size_t written = 0;  // chunks written
  bool stopped = false;
  std::vector<std::thread> readers;
};

bool Import::read_next(std::unique_lock<std::mutex>& lock, GameRecorder& recorder) {
  if (stopped || next >= chunks.size() || next >= written + ahead)
    return false;
  const std::size_t i = next++;
  chunks[i].taken = true;
  lock.unlock();
  read_chunk(chunks[i], fresh_scanner(i), recorder, begin, index);
  lock.lock();
  chunks[i].read = true;
  done.notify_one();
  return true;
}

void Import::reader() {
  auto recorder = std::make_unique<GameRecorder>();
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopped && next < chunks.size()) {
    wanted.wait(lock, [&] { return stopped || next >= chunks.size() || next < written + ahead; });
    read_next(lock, *recorder);
  }
}

Chunk& Import::settle(std::size_t i, std::unique_ptr<PgnScanner> before, GameRecorder& recorder) {
  Chunk& chunk = chunks[i];
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (next == i)
      next = i + 1;  // the writer reads it itself
    else {
      while (!chunk.read && read_next(lock, recorder)) {
      }  // helps with later chunks meanwhile
      done.wait(lock, [&] { return chunk.read; });
    }
  }
  if (!chunk.taken)
    read_chunk(chunk, i == 0 ? fresh_scanner(0) : std::move(before), recorder, begin, index);
  else if (i > 0 && !before->fresh_at(chunk.from, std::uint64_t(chunk.from - begin)))
    read_chunk(chunk, std::move(before), recorder, begin, index);  // not cut between games
  return chunk;
}

void Import::run(RecordWriter& db, MakeStats& stats, std::ostream& log, bool showProgress) {
  Progress progress(std::cerr, std::uint64_t(end - begin));
  SkipReporter reports(begin);
  auto recorder = std::make_unique<GameRecorder>();
  std::unique_ptr<PgnScanner> scanner;
  auto write = [&](Chunk& chunk) {
    if (showProgress && (!chunk.log.empty() || !chunk.skipped.empty()))
      progress.clear();  // the reports go on lines of their own
    reports.write(log, chunk.log, chunk.skipped, stats.games);
    if (!chunk.records.bytes.empty())
      db.put(chunk.records.bytes.data(), chunk.records.bytes.size());
    stats.games += chunk.counters.games;
    stats.moves += chunk.counters.moves;
    stats.corrected += chunk.corrected;
    stats.skipped += std::int64_t(chunk.skipped.size());
    if (chunk.index)
      index->add_part(std::move(*chunk.index));
  };
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    Chunk& chunk = settle(i, std::move(scanner), *recorder);
    write(chunk);
    scanner = std::move(chunk.scanner);
    const char* readTo = chunk.to;
    chunk = Chunk();  // its memory goes back
    {
      std::lock_guard<std::mutex> lock(mutex);
      written = i + 1;
    }
    wanted.notify_all();
    if (showProgress)
      progress.update(std::uint64_t(readTo - begin), std::uint64_t(stats.games));
  }
  Chunk last;
  last.offsetBase = offsetBase;
  if (index)
    last.index = std::make_unique<Trovik::IndexWriter>(index->part());
  std::ostringstream lastLog;
  ChunkSink sink(*recorder, last, lastLog, begin);
  scanner->finish(sink, last.counters);
  last.log = lastLog.str();
  write(last);
  progress.finish();
}

}  // namespace

void build_database(const char* begin, const char* end, std::uint64_t firstOffset,
                    RecordWriter& db, MakeStats& stats, const ImportOptions& options) {
  stats = MakeStats();
  if (begin == end)
    return;
  const std::size_t threads = std::max<std::size_t>(1, options.threads);
  const std::size_t size = std::size_t(end - begin);
  const std::size_t chunkSize =
      options.chunkSize ? options.chunkSize
                        : std::clamp(size / (threads * CHUNKS_PER_THREAD), MIN_CHUNK, MAX_CHUNK);
  Import import(begin, end, firstOffset, options.offsetBase, plan_cuts(begin, end, chunkSize),
                threads, options.index);
  import.run(db, stats, options.log ? *options.log : std::cerr, options.showProgress);
}

}  // namespace Parser
