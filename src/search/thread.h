// The pool of long-lived search threads. Each Thread parks on its own condition
// variable between tasks and owns everything it writes during a search: its
// root position and root moves, its move-ordering statistics and its caches.
// Thread 0 is the MainThread, woken by the command loop; it wakes the others,
// decides when the search ends and prints the result.
#ifndef VELTRANE_SEARCH_THREAD_H
#define VELTRANE_SEARCH_THREAD_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "misc.h"
#include "search/history.h"
#include "search/search.h"

class Thread {
 public:
  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual ~Thread();

  // One thread's share of the search (iterative deepening from the root).
  virtual void search();
  // The worker's body: park, run a search when woken, until told to exit.
  void idle_loop();
  // Wakes the thread to search; with resume, only wakes it from a wait.
  void start_searching(bool resume = false);
  // Blocks until the thread has parked.
  void wait_for_search_finished();
  // Tells the thread to end once it is parked (the destructor waits for it).
  void request_exit();
  // True from start_searching until the thread has parked again.
  bool is_searching();

 protected:
  // Blocks until the stop signal is raised (or "ponderhit" ended the wait).
  void wait_for_stop();

 private:
  std::thread osThread;
  std::mutex sleepMutex;
  std::condition_variable wakeCondition;
  bool exitRequested = false;
  bool isSearching = true;

 public:
  // This thread's evaluation caches and endgame registry, built with the thread
  // (the caches take their memory as they are first written).
  Pawns::Table pawnTable;
  Material::Table materialTable;
  Endgames endgames;

  // Set once at construction.
  std::size_t index;

  // Reset by every search (ThreadPool::start_thinking and Thread::search).
  std::size_t pvIndex = 0;
  int maxPlyReached = 0;
  int checkCountdown = 0;
  std::atomic<std::uint64_t> tbHitCount{0};
  Position rootPosition;
  Search::RootMoves rootMoves;
  std::atomic<int> rootDepth{0};
  Depth completedDepth = DEPTH_ZERO;
  // Written by the other threads: on a cache line of its own.
  alignas(64) std::atomic_bool resetCountdown{false};

  // Kept across searches until Search::clear; zero at the start, and mapped
  // in only as the thread's first search writes them.
 private:
  struct MoveStats {
    HistoryTable history;
    CounterMoveTable counterMoves;
    FromToTable fromTo;
    PairHistoryTable pairs;
  };
  alignas(64) ZeroedArray<MoveStats> moveStats{1};  // off resetCountdown's line

 public:
  HistoryTable& historyStats = moveStats[0].history;
  CounterMoveTable& counterMoveStats = moveStats[0].counterMoves;
  FromToTable& fromToStats = moveStats[0].fromTo;
  PairHistoryTable& pairStats = moveStats[0].pairs;
};

// Thread 0: runs the search of the whole pool and reports its result.
class MainThread : public Thread {
 public:
  void search() override;

  bool playedEasyMove = false;
  bool failedLowAtRoot = false;
  double bestMoveChanges = 0;
  Value previousBestScore = VALUE_INFINITE;
};

// All the search threads; element 0 is the main thread.
class ThreadPool {
 public:
  // Creates the main thread and grows the pool to the "Threads" option.
  void init();
  // Destroys every thread, the newest first, the main thread last.
  void exit();
  // Grows or shrinks the pool to the "Threads" option.
  void read_uci_options();
  // Grows or shrinks the pool to n threads (at least one); all must be parked.
  void set_size(std::size_t n);

  MainThread* main() const { return static_cast<MainThread*>(threads.front()); }
  std::size_t size() const { return threads.size(); }
  bool empty() const { return threads.empty(); }
  Thread* operator[](std::size_t i) const { return threads[i]; }
  std::vector<Thread*>::const_iterator begin() const { return threads.begin(); }
  std::vector<Thread*>::const_iterator end() const { return threads.end(); }

  // Nodes searched by all threads (read without locks during a search).
  std::uint64_t nodes_searched() const;
  // Successful tablebase probes of all threads.
  std::uint64_t tb_hits() const;

  // Starts a search of pos on the pool and returns at once. The pool takes
  // over the state list when states holds one.
  void start_thinking(const Position& pos, StateListPtr& states, const Search::LimitsType& limits);
  // Hands back the state list of the last search (null when the pool holds
  // none); only while every thread is parked.
  StateListPtr take_states() { return std::move(rootStates); }

  // Sets what the main thread calls after each search: before it writes
  // "bestmove" and again just before it parks; only while every thread is
  // parked.
  void on_search_end(std::function<void()> f) { searchEnd = std::move(f); }
  // Called by the main thread when its search has ended.
  void search_ended() const {
    if (searchEnd) searchEnd();
  }

 private:
  // Destroys the threads from index n on, all told to exit before any is joined.
  void shrink_to(std::size_t n);

  std::vector<Thread*> threads;
  StateListPtr rootStates;
  std::function<void()> searchEnd;
};

extern ThreadPool Threads;

#endif
