// The "trovik" command and the query's run on the thread pool: the main thread plans the
// pieces of the file, wakes the others, and every thread scans pieces until none is left.
#include "database/trovik_command.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "database/db_file.h"
#include "database/db_threads.h"
#include "database/index_use.h"
#include "database/kept_files.h"
#include "database/query.h"
#include "database/query_run.h"
#include "database/results.h"
#include "database/scan.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"

namespace Trovik {

void print_warnings(const Warnings& warnings, bool oneShot) {
  for (const std::string& w : warnings)
    if (oneShot)
      std::cerr << "Warning: " << w << std::endl;
    else
      sync_cout << "info string Warning: " << w << sync_endl;
}

bool open_query(std::istream& args, bool oneShot, Data& q, std::string& file) {
  if (!read_file_name(args, file)) {
    std::cerr << "Missing database file name..." << std::endl;
    return false;
  }
  // The database stays mapped for the loop's next query, and to the end of a one-shot
  // command, whose process takes its mappings down for less than unmapping them costs
  // (kept_files.h).
  void* base;
  std::size_t size;
  const std::string mapError = map_kept(file, &base, &size, &q.freshMapping);
  if (!mapError.empty()) {
    std::cerr << mapError << std::endl;
    return false;
  }
  args >> std::ws;  // so that a byte order mark opens the text
  const std::string text{std::istreambuf_iterator<char>(args), std::istreambuf_iterator<char>()};
  std::string error = "missing query";
  Warnings warnings;
  const bool compiled = !text.empty() && compile(text, q, error, &warnings);
  print_warnings(warnings, oneShot);
  if (!compiled) {
    std::cerr << "Invalid query: " << error << std::endl;
    return false;
  }
  q.baseAddress = static_cast<const std::uint16_t*>(base);
  q.dbSize = size / 2;
  return true;
}

bool command(std::istream& args, const Position& pos, StateListPtr& states, bool oneShot) {
  Search::LimitsType limits;
  std::string file;
  if (!open_query(args, oneShot, limits.query, file))
    return false;
  // Threads beyond the file's pieces would find nothing to take: a small file spares
  // their start.
  Data& q = limits.query;
  const std::size_t threads = oneShot ? std::min(oneshot_threads(), piece_count(q.dbSize, 1))
                                      : Threads.size();
  limits.startTime = now();
  // The index lets the scan pass over games; without one every game is replayed.
  std::string warning, error;
  std::shared_ptr<const Index> index =
      open_index(file, q.baseAddress, q.dbSize, warning, threads, index_parts(q), true);
  if (!warning.empty())
    std::cerr << warning << std::endl;
  if (!use_index(q, std::move(index), error, threads)) {
    std::cerr << "Invalid query: " << error << std::endl;
    return false;
  }
  // A one-shot query is the program's only work: it runs on threads of its own, which
  // need none of the search's tables. In the loop the pool runs it, so that the loop
  // goes on reading commands.
  if (oneShot) {
    ScanNotes notes;
    const std::vector<Data> records = scan_query(q, threads, notes);
    if (!notes.warning.empty())
      std::cerr << notes.warning << std::endl;
    if (!notes.error.empty()) {
      std::cerr << "Invalid query: " << notes.error << std::endl;
      return false;
    }
    std::vector<const Data*> ptrs;
    for (const Data& d : records)
      ptrs.push_back(&d);
    report(ptrs, limits.startTime);
    return true;
  }
  Threads.start_thinking(pos, states, limits);
  return true;
}

namespace {

// The pieces of the running query, planned by the main thread before it wakes the others.
Pieces QueryPieces;

}  // namespace

void thread_search(Thread& th) { QueryPieces.scan(th.queryData); }

void main_thread_search(MainThread& main) {
  const std::size_t threads = Threads.size();
  std::vector<const Data*> records;
  std::string refusal;
  for (bool again = true; again;) {
    QueryPieces.plan(main.queryData, piece_count(main.queryData.dbSize, threads), threads);
    for (Thread* th : Threads)
      if (th != &main)
        th->start_searching(false);
    thread_search(main);
    Search::Signals.stop = true;
    records.clear();
    for (Thread* th : Threads) {
      if (th != &main)
        th->wait_for_search_finished();
      records.push_back(&th->queryData);
    }
    // A database found unlike its index: the answer comes from a scan without it.
    again = index_mismatch(records);
    if (again) {
      std::cerr << changed_database_warning(*main.queryData.index) << std::endl;
      for (Thread* th : Threads)
        again = use_index(th->queryData, nullptr, refusal) && again;
    }
  }
  Threads.search_ended();  // before the answer, which may prompt new commands at once
  if (refusal.empty())
    report(records, Search::Limits.startTime);
  else
    std::cerr << "Invalid query: " << refusal << std::endl;
}

}  // namespace Trovik
