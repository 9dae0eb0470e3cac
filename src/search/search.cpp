// The search entry points of the thread pool: the main thread wakes the other
// threads, waits for "stop" in an infinite or pondering search, then stops and
// collects every thread. Also the reset of everything a search learns.
#include "search/search.h"

#include "database/trovik_command.h"
#include "search/thread.h"
#include "search/tt.h"

namespace Search {

SignalsType Signals;
LimitsType Limits;

void clear() {
  TT.clear();
  for (Thread* th : Threads) {
    th->historyStats.clear();
    th->counterMoveStats.clear();
    th->fromToStats.clear();
    th->pairStats.clear();
    th->resetCountdown = true;
  }
  Threads.main()->previousBestScore = VALUE_INFINITE;
}

}  // namespace Search

using namespace Search;

void Thread::wait_for_stop() {
  std::unique_lock<std::mutex> lk(sleepMutex);
  // Also give up waiting when "ponderhit" has turned the search into a normal one.
  wakeCondition.wait(lk, [] { return Signals.stop || (!Limits.ponder && !Limits.infinite); });
}

void MainThread::search() {
  if (queryData.baseAddress) {
    Trovik::main_thread_search(*this);
    return;
  }

  // Age the table before any thread probes it.
  TT.advance_generation();

  if (!rootMoves.empty()) {
    for (Thread* th : Threads)
      if (th != this) th->start_searching(false);
    Thread::search();
  }

  // An infinite or pondering search must not end before "stop" or "ponderhit".
  if (!Signals.stop && (Limits.ponder || Limits.infinite)) {
    Signals.stopOnPonderHit = true;
    wait_for_stop();
  }

  Signals.stop = true;
  for (Thread* th : Threads)
    if (th != this) th->wait_for_search_finished();
}

// The iterative deepening of one thread; until the tree search is in place a
// thread keeps its root moves in generation order.
void Thread::search() {
  if (queryData.baseAddress) {
    Trovik::thread_search(*this);
    return;
  }
}
