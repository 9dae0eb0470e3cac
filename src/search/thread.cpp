// Starting, parking and waking the search threads, resizing the pool, and
// handing a new search to the pool: the root moves are built once, then every
// thread gets its own copy of them and of the root position.
#include "search/thread.h"

#include <algorithm>

#include "board/movegen.h"
#include "search/tt.h"
#include "tablebases/tbroot.h"
#include "uci/options.h"

ThreadPool Threads;

// The new thread counts as searching until it first parks: the pool waits
// for that (wait_for_search_finished) before handing it any work, so that
// threads created together start in parallel.
Thread::Thread() {
  index = Threads.size();
  osThread = std::thread(&Thread::idle_loop, this);
}

Thread::~Thread() {
  request_exit();
  osThread.join();
}

void Thread::request_exit() {
  std::lock_guard<std::mutex> lk(sleepMutex);
  exitRequested = true;
  wakeCondition.notify_one();
}

void Thread::idle_loop() {
  while (true) {
    std::unique_lock<std::mutex> lk(sleepMutex);
    isSearching = false;
    while (!exitRequested && !isSearching) {
      wakeCondition.notify_one();  // wakes the constructor or wait_for_search_finished
      wakeCondition.wait(lk);
    }
    const bool exiting = exitRequested;
    lk.unlock();
    if (exiting) return;
    search();
    if (index == 0) Threads.search_ended();
  }
}

void Thread::start_searching(bool resume) {
  std::lock_guard<std::mutex> lk(sleepMutex);
  if (!resume) isSearching = true;
  wakeCondition.notify_one();
}

void Thread::wait_for_search_finished() {
  std::unique_lock<std::mutex> lk(sleepMutex);
  wakeCondition.wait(lk, [&] { return !isSearching; });
}

bool Thread::is_searching() {
  std::lock_guard<std::mutex> lk(sleepMutex);
  return isSearching;
}

void ThreadPool::init() {
  threads.push_back(new MainThread);
  read_uci_options();
}

void ThreadPool::exit() { shrink_to(0); }

void ThreadPool::shrink_to(std::size_t n) {
  for (std::size_t i = n; i < threads.size(); ++i) threads[i]->request_exit();  // all wind down at once
  while (threads.size() > n) {
    delete threads.back();
    threads.pop_back();
  }
}

void ThreadPool::read_uci_options() { set_size(std::size_t(int(Options["Threads"]))); }

void ThreadPool::set_size(std::size_t n) {
  n = std::max<std::size_t>(n, 1);
  while (threads.size() < n) threads.push_back(new Thread);
  shrink_to(n);
  for (Thread* th : threads) th->wait_for_search_finished();  // the new ones have parked
}

std::uint64_t ThreadPool::nodes_searched() const {
  std::uint64_t nodes = 0;
  for (const Thread* th : threads) nodes += th->rootPosition.nodes_searched();
  return nodes;
}

std::uint64_t ThreadPool::tb_hits() const {
  std::uint64_t hits = 0;
  for (const Thread* th : threads) hits += th->tbHitCount.load(std::memory_order_relaxed);
  return hits;
}

void ThreadPool::start_thinking(const Position& pos, StateListPtr& states,
                                const Search::LimitsType& limits) {
  main()->wait_for_search_finished();

  Search::Signals.stop = false;
  Search::Signals.stopOnPonderHit = false;
  // A search answers after its first iteration.
  Search::Signals.stopAsked = false;
  Search::Signals.firstIterationDone = false;

  if (&limits != &Search::Limits) Search::Limits = limits;

  Search::RootMoves rootMoves;
  for (const ExtMove& m : MoveList<LEGAL>(pos))
    if (limits.searchMoves.empty() ||
        std::count(limits.searchMoves.begin(), limits.searchMoves.end(), m.move))
      rootMoves.emplace_back(m.move);

  {
    // The tablebase root filter works on a copy of the root that keeps the
    // game history (its repetition test looks back through it).
    StateInfo st;
    Position root;
    root.set(pos.fen(), pos.is_chess960(), &st, nullptr);
    st = *pos.state();
    Tablebases::rank_root_moves(root, rootMoves, int(Options["Syzygy50MoveRule"]),
                                Options["SyzygyProbeDepth"], Options["SyzygyProbeLimit"]);
  }

  if (states) rootStates = std::move(states);
  if (!rootStates) rootStates.reset(new std::deque<StateInfo>(1));

  // Setting up each thread's position overwrites the root record's link to
  // the game history, so it is saved and put back.
  const StateInfo saved = rootStates->back();
  const std::string fen = pos.fen();
  for (Thread* th : threads) {
    th->maxPlyReached = 0;
    th->resetCountdown = true;  // a node limit holds from the first node on
    th->tbHitCount = 0;
    th->rootDepth = 0;
    th->rootMoves = rootMoves;
    th->rootPosition.set(fen, pos.is_chess960(), &rootStates->back(), th);
  }
  rootStates->back() = saved;

  main()->start_searching(false);
}
