// The import's threads: the calling thread plans the cuts, starts a reader for each other
// thread and then writes the pieces in file order, checking each one against the end of
// the scan before it. While the next piece is being read it reads later ones too. A piece
// nobody has taken yet when its turn comes is read by the writer itself, as the
// continuation of that scan; with one thread there are no readers and every piece is read
// so, in order. The readers stay a bounded number of pieces ahead of the writer, so memory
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
#include "database/pgn/scanner.h"
#include "database/common/progress.h"
#include "database/pgn/skip_report.h"

namespace Parser {

namespace {

constexpr std::size_t MIN_PIECE = 16 << 10, MAX_PIECE = 4 << 20;
constexpr std::size_t PIECES_PER_THREAD = 16;  // when the size is chosen
constexpr std::size_t AHEAD_PER_THREAD = 4;    // pieces read ahead of the writer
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

// The cuts from begin to end, pieces of at least pieceSize bytes (the last one may be
// shorter). Where no line opens tags for a long stretch, the cut falls anywhere: the piece
// after it is then read again in order, but no piece grows with the size of the text.
std::vector<const char*> plan_cuts(const char* begin, const char* end, std::size_t pieceSize) {
  std::vector<const char*> cuts{begin};
  while (std::size_t(end - cuts.back()) > pieceSize) {
    const char* from = cuts.back() + pieceSize;
    const std::size_t stretch = std::max(3 * pieceSize, LONGEST_STRETCH);
    const char* limit = std::size_t(end - from) > stretch ? from + stretch : end;
    const char* cut = next_cut(cuts.back(), from, limit);
    if (cut >= end)
      break;
    cuts.push_back(cut);
  }
  cuts.push_back(end);
  return cuts;
}

// One piece of the text and what reading it gave.
struct Piece {
  const char* from = nullptr;
  const char* to = nullptr;
  MemoryWriter records;
  std::string log;
  ScanCounters counters;
  std::size_t corrected = 0;
  std::vector<SkippedGame> skipped;
  std::unique_ptr<Trovik::IndexWriter> index;  // entries of the stored games
  std::unique_ptr<PgnScanner> scanner;  // as it stands where the piece's scan ended
  bool taken = false;                   // by a reader thread
  bool read = false;                    // by that thread
};

// Records the games of a piece and, for an index, describes the stored ones.
class PieceSink : public GameSink {
 public:
  PieceSink(GameRecorder& r, Piece& p, std::ostringstream& l, const char* textBegin)
      : recorder(r), piece(p), log(l), begin(textBegin) {}
  void game(const GameText& g) override {
    const std::size_t size = recorder.record(g, piece.records, log, piece.corrected, fault);
    if (!fault.empty())
      piece.skipped.push_back(skipped_game(g, piece.counters.games, std::move(fault),
                                           std::size_t(log.tellp()), begin));
    if (size && piece.index)
      piece.index->add(Trovik::describe_game(g.text, g.textEnd, std::uint64_t(g.text - begin),
                                             recorder.last_record(), size));
  }

 private:
  GameRecorder& recorder;
  Piece& piece;
  std::ostringstream& log;
  const char* begin;
  std::string fault;
};

// Reads the piece with the scanner given, from where it stands to the piece's end.
void read_piece(Piece& piece, std::unique_ptr<PgnScanner> scanner, GameRecorder& recorder,
                const char* textBegin, const Trovik::IndexWriter* index) {
  piece.records.bytes.clear();
  piece.index.reset(index ? new Trovik::IndexWriter(index->part()) : nullptr);
  piece.counters = {};
  piece.corrected = 0;
  piece.skipped.clear();
  std::ostringstream log;
  PieceSink sink(recorder, piece, log, textBegin);
  scanner->run(piece.to, sink, piece.counters);
  piece.log = log.str();
  piece.scanner = std::move(scanner);
}

// The pieces, the readers and the writer's place among the pieces.
class Import {
 public:
  Import(const char* b, const char* e, std::uint64_t first, const std::vector<const char*>& cuts,
         std::size_t threads, Trovik::IndexWriter* indexWriter)
      : begin(b), end(e), firstOffset(first), index(indexWriter), pieces(cuts.size() - 1),
        ahead(AHEAD_PER_THREAD * threads) {
    for (std::size_t i = 0; i < pieces.size(); ++i)
      pieces[i].from = cuts[i], pieces[i].to = cuts[i + 1];
    try {
      for (std::size_t t = 1; t < std::min(threads, pieces.size()); ++t)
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
  // A scanner made at the piece's start, as if the text began there.
  std::unique_ptr<PgnScanner> fresh_scanner(std::size_t i) const {
    const std::uint64_t offset = i == 0 ? firstOffset : std::uint64_t(pieces[i].from - begin);
    return std::make_unique<PgnScanner>(begin, end, pieces[i].from, offset);
  }
  // Takes and reads the next piece when the writer is not too far behind; false if none.
  bool read_next(std::unique_lock<std::mutex>& lock, GameRecorder& recorder);
  void reader();
  // The piece i read to the end of its scan, which continues `before`'s.
  Piece& settle(std::size_t i, std::unique_ptr<PgnScanner> before, GameRecorder& recorder);

  const char* begin;
  const char* end;
  std::uint64_t firstOffset;
  Trovik::IndexWriter* index;
  std::vector<Piece> pieces;
  std::size_t ahead;
  std::mutex mutex;
  std::condition_variable wanted, done;
  std::size_t next = 0;     // the first piece nobody has taken
  std::size_t written = 0;  // pieces written
  bool stopped = false;
  std::vector<std::thread> readers;
};

bool Import::read_next(std::unique_lock<std::mutex>& lock, GameRecorder& recorder) {
  if (stopped || next >= pieces.size() || next >= written + ahead)
    return false;
  const std::size_t i = next++;
  pieces[i].taken = true;
  lock.unlock();
  read_piece(pieces[i], fresh_scanner(i), recorder, begin, index);
  lock.lock();
  pieces[i].read = true;
  done.notify_one();
  return true;
}

void Import::reader() {
  auto recorder = std::make_unique<GameRecorder>();
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopped && next < pieces.size()) {
    wanted.wait(lock, [&] { return stopped || next >= pieces.size() || next < written + ahead; });
    read_next(lock, *recorder);
  }
}

Piece& Import::settle(std::size_t i, std::unique_ptr<PgnScanner> before, GameRecorder& recorder) {
  Piece& piece = pieces[i];
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (next == i)
      next = i + 1;  // the writer reads it itself
    else {
      while (!piece.read && read_next(lock, recorder)) {
      }  // helps with later pieces meanwhile
      done.wait(lock, [&] { return piece.read; });
    }
  }
  if (!piece.taken)
    read_piece(piece, i == 0 ? fresh_scanner(0) : std::move(before), recorder, begin, index);
  else if (i > 0 && !before->fresh_at(piece.from, std::uint64_t(piece.from - begin)))
    read_piece(piece, std::move(before), recorder, begin, index);  // not cut between games
  return piece;
}

void Import::run(RecordWriter& db, MakeStats& stats, std::ostream& log, bool showProgress) {
  Progress progress(std::cerr, std::uint64_t(end - begin));
  SkipReporter reports(begin);
  auto recorder = std::make_unique<GameRecorder>();
  std::unique_ptr<PgnScanner> scanner;
  auto write = [&](Piece& piece) {
    if (showProgress && (!piece.log.empty() || !piece.skipped.empty()))
      progress.clear();  // the reports go on lines of their own
    reports.write(log, piece.log, piece.skipped, stats.games);
    if (!piece.records.bytes.empty())
      db.put(piece.records.bytes.data(), piece.records.bytes.size());
    stats.games += piece.counters.games;
    stats.moves += piece.counters.moves;
    stats.corrected += piece.corrected;
    stats.skipped += std::int64_t(piece.skipped.size());
    if (piece.index)
      index->add_part(std::move(*piece.index));
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = settle(i, std::move(scanner), *recorder);
    write(piece);
    scanner = std::move(piece.scanner);
    const char* readTo = piece.to;
    piece = Piece();  // its memory goes back
    {
      std::lock_guard<std::mutex> lock(mutex);
      written = i + 1;
    }
    wanted.notify_all();
    if (showProgress)
      progress.update(std::uint64_t(readTo - begin), std::uint64_t(stats.games));
  }
  Piece last;
  if (index)
    last.index = std::make_unique<Trovik::IndexWriter>(index->part());
  std::ostringstream lastLog;
  PieceSink sink(*recorder, last, lastLog, begin);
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
  const std::size_t pieceSize =
      options.pieceSize ? options.pieceSize
                        : std::clamp(size / (threads * PIECES_PER_THREAD), MIN_PIECE, MAX_PIECE);
  Import import(begin, end, firstOffset, plan_cuts(begin, end, pieceSize), threads,
                options.index);
  import.run(db, stats, options.log ? *options.log : std::cerr, options.showProgress);
}

}  // namespace Parser
