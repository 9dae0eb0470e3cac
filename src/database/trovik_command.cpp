// The "trovik" command and the query's run on the thread pool: the main thread plans the
// pieces of the file, wakes the others, and every thread scans pieces until none is left.
#include "database/trovik_command.h"

#include <cstdlib>
#include <iostream>
#include <iterator>

#include "database/db_file.h"
#include "database/query.h"
#include "database/results.h"
#include "database/scan.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"

namespace Trovik {

bool command(std::istream& args, const Position& pos, StateListPtr& states) {
  Search::LimitsType limits;
  std::string file;
  if (!(args >> file)) {
    std::cerr << "Missing PGN file name..." << std::endl;
    std::cout.flush();
    std::exit(EXIT_FAILURE);
  }
  void* base;
  std::size_t size;
  Data& q = limits.query;
  mem_map(file.c_str(), &base, &q.mapping, &size);
  args >> std::ws;  // so that a byte order mark opens the text
  const std::string text{std::istreambuf_iterator<char>(args), std::istreambuf_iterator<char>()};
  std::string error;
  if (!compile(text, q, error)) {
    std::cerr << "Invalid query: " << error << std::endl;
    mem_unmap(base, q.mapping);
    return false;
  }
  q.baseAddress = static_cast<const std::uint16_t*>(base);
  q.dbSize = size / 2;
  limits.startTime = now();
  Threads.start_thinking(pos, states, limits);
  return true;
}

namespace {

// The pieces of the running query, planned by the main thread before it wakes the others.
Pieces QueryPieces;

}  // namespace

void thread_search(Thread& th) { QueryPieces.scan(th.queryData); }

void main_thread_search(MainThread& main) {
  QueryPieces.plan(main.queryData, piece_count(main.queryData.dbSize, Threads.size()));
  for (Thread* th : Threads)
    if (th != &main)
      th->start_searching(false);
  thread_search(main);
  Search::Signals.stop = true;
  std::vector<const Data*> records;
  for (Thread* th : Threads) {
    if (th != &main)
      th->wait_for_search_finished();
    records.push_back(&th->queryData);
  }
  report(records, Search::Limits.startTime);
}

}  // namespace Trovik
