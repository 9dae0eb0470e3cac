// The engine in the server: one engine child (server/engine_child.h) searching one
// position at a time for GET /api/analysis, its reports sent as Server-Sent Events:
//   event: info       one per "info" line with a pv (server/engine_lines.h)
//   event: bestmove   the search's end, then the stream ends
//   event: replaced   a newer analysis took the engine; the stream ends
//   event: error      the engine stopped; the stream ends and the engine is restarted
// A search stops when its client goes, when its time is up, when a newer request comes
// and when the server stops. One thread reads the engine, one watches the running search;
// no thread per client.
#ifndef VELTRANE_SERVER_ANALYSIS_H
#define VELTRANE_SERVER_ANALYSIS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/engine_child.h"
#include "server/http_server.h"

namespace Server {

struct EngineSettings {
  std::string program;     // the engine's binary
  int threads = 1;         // its Threads option
  int hashMb = 256;        // its Hash option
  std::string syzygy;      // its SyzygyPath option ("" leaves it unset)
  std::int64_t seconds = 60;  // the longest search; 0 for no limit
};

class Analyst {
 public:
  explicit Analyst(EngineSettings settings);
  ~Analyst();
  Analyst(const Analyst&) = delete;
  Analyst& operator=(const Analyst&) = delete;

  // Streams the analysis of fen (a position the board holds, as it writes it) in multipv
  // lines to ex, its head's fields taken from head.
  void analyse(const std::shared_ptr<Exchange>& ex, Answer head, const std::string& fen, int multipv);
  // "starting", "idle" or "searching".
  std::string state();
  // Stops the search and the engine; analyse() then refuses.
  void stop();

 private:
  enum class Why { NONE, GONE, TIME, REPLACED, STOPPING };
  struct Run {
    std::shared_ptr<Exchange> ex;
    std::string fen;
    int multipv = 1;
    std::chrono::steady_clock::time_point started;
    Why stopped = Why::NONE;  // why "stop" was sent

    // Writes to the stream (the reader's events, the watcher's beats): false once it has
    // ended or its client has gone.
    bool send(const std::string& text);
    // Ends the stream after text.
    void end(const std::string& text, bool whole);
    // Writes a comment when nothing was written for a while: a write is what finds a
    // client that closed its connection without a word. False when it has gone.
    bool beat();

   private:
    std::mutex writing;
    bool ended = false;
    std::chrono::steady_clock::time_point written;
  };

  void read_engine();
  void watch();
  bool start_engine();
  void launch();                       // the pending run's search; the lock held
  void stop_search(Why why);           // the lock held
  void on_line(const std::string& line);
  void on_engine_end();

  const EngineSettings settings;
  std::mutex mutex;
  std::condition_variable changed;
  EngineChild engine;
  bool ready = false, searching = false, stopping = false, readerDone = false;
  std::shared_ptr<Run> current, pending;
  std::thread reader, watcher;
};

}  // namespace Server

#endif
