/*
 * Streams engine analysis to HTTP clients as Server-Sent Events, with one engine process running
 * one search at a time. A request becomes a pending run, launch makes it the current one, and the
 * reader thread turns engine output into events until the bestmove line closes the stream. The
 * watcher thread stops searches that run out of time or lose their client, and restarts are left
 * to the reader. Run pointers and state flags are shared under one mutex, while each run has its
 * own lock for writing, so slow client writes during a search happen outside the shared mutex.
 */
#include "server/analysis.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "server/engine_lines.h"

namespace Server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto WatchEvery = std::chrono::milliseconds(50);  // the watcher's look at the search
constexpr auto RetryAfter = std::chrono::seconds(1);        // between starts of an engine that fails

// One Server-Sent Event.
std::string event_text(const std::string& name, const nlohmann::json& data) {
  // dump() without an indent escapes line breaks inside strings, so the data stays on one line and
  // the blank line ends the event.
  return "event: " + name + "\ndata: " + data.dump() + "\n\n";
}

constexpr auto BeatAfter = std::chrono::milliseconds(250);  // of silence on a stream

const nlohmann::json Replaced = {{"reason", "a newer analysis took the engine"}};

}  // namespace

// False means the stream has ended or the write failed; callers take either as a client that has
// gone.
bool Analyst::Run::send(const std::string& text) {
  std::lock_guard<std::mutex> lock(writing);
  written = Clock::now();
  return !ended && ex->write(text.data(), text.size());
}

// The first call wins and later ones do nothing, so a stream gets one closing event.
void Analyst::Run::end(const std::string& text, bool whole) {
  std::lock_guard<std::mutex> lock(writing);
  if (ended)
    return;
  ended = true;
  if (!text.empty())
    ex->write(text.data(), text.size());
  ex->end_stream(whole);
}

bool Analyst::Run::beat() {
  {
    // The inner block releases the lock before send takes it again; holding it across the call
    // would deadlock.
    std::lock_guard<std::mutex> lock(writing);
    if (Clock::now() - written < BeatAfter)
      return true;
  }
  // A line starting with a colon is a comment in Server-Sent Events, so clients ignore it, yet the
  // write shows whether the connection still works.
  return send(":\n\n");
}

Analyst::Analyst(EngineSettings s) : settings(std::move(s)) {
  reader = std::thread([this] { read_engine(); });
  watcher = std::thread([this] { watch(); });
}

Analyst::~Analyst() {
  stop();
  {
    std::unique_lock<std::mutex> lock(mutex);
    // An engine that does not quit when asked is killed.
    if (!changed.wait_for(lock, std::chrono::seconds(3), [this] { return readerDone; }))
      engine.kill();
  }
  // Joined only after the mutex is released, since both threads need it to finish.
  reader.join();
  watcher.join();
}

void Analyst::stop() {
  std::lock_guard<std::mutex> lock(mutex);
  if (stopping)
    return;
  stopping = true;
  if (pending) {
    pending->end(event_text("error", {{"error", "the server is stopping"}}), true);
    pending.reset();
  }
  stop_search(Why::STOPPING);
  engine.send("quit");
  changed.notify_all();
}

std::string Analyst::state() {
  std::lock_guard<std::mutex> lock(mutex);
  return searching ? "searching" : ready ? "idle" : "starting";
}

void Analyst::analyse(const std::shared_ptr<Exchange>& ex, Answer head, const std::string& fen, int multipv) {
  head.type = "text/event-stream";
  head.headers.emplace_back("Cache-Control", "no-cache");
  std::lock_guard<std::mutex> lock(mutex);
  if (stopping) {
    head.type = "text/plain; charset=utf-8";
    head.status = 503;
    head.body = "The server is stopping\n";
    ex->answer(std::move(head));
    return;
  }
  ex->begin_stream(std::move(head));
  if (!has_legal_moves(fen)) {  // mate or stalemate: the answer needs no engine
    const std::string text = event_text("bestmove", {{"bestmove", nullptr}, {"san", nullptr}});
    ex->write(text.data(), text.size());
    ex->end_stream(true);
    return;
  }
  if (pending)  // never searched: nobody else writes to it
    pending->end(event_text("replaced", Replaced), true);
  // The run waits here until the engine is free: launched below if idle, otherwise by on_line
  // after the old search's bestmove, or by read_engine after readyok.
  pending = std::make_shared<Run>();
  pending->ex = ex;
  pending->fen = fen;
  pending->multipv = multipv;
  stop_search(Why::REPLACED);
  if (ready && !searching)
    launch();
}

// Call with the mutex held, pending set and the engine ready. The move empties pending, and the
// time limit counts from here, not from the request.
void Analyst::launch() {
  current = std::move(pending);
  current->started = Clock::now();
  searching = true;
  engine.send("setoption name MultiPV value " + std::to_string(current->multipv));
  engine.send("position fen " + current->fen);
  engine.send("go infinite");
}

// Call with the mutex held. The first reason sticks and "stop" is sent once per run; current stays
// set until the engine answers with bestmove or ends.
void Analyst::stop_search(Why why) {
  if (current && current->stopped == Why::NONE) {
    current->stopped = why;
    engine.send("stop");
  }
}

void Analyst::watch() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    changed.wait_for(lock, WatchEvery);
    // The copy keeps the run alive while the mutex is released below.
    const std::shared_ptr<Run> run = current;
    if (!run || run->stopped != Why::NONE)
      continue;
    // A limit of zero or less lets the search run without one.
    if (settings.seconds > 0 && Clock::now() - run->started >= std::chrono::seconds(settings.seconds)) {
      stop_search(Why::TIME);
      continue;
    }
    lock.unlock();  // a write may wait for a slow client
    const bool there = !run->ex->gone() && run->beat();
    lock.lock();
    // While unlocked, the search may have ended and another begun; the comparison keeps the new
    // one from being stopped for the old client.
    if (!there && current == run)
      stop_search(Why::GONE);
  }
}

bool Analyst::start_engine() {
  std::string error;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping)
      return false;
    if (!engine.start(settings.program, error)) {
      log_line("Could not start the engine " + settings.program + ": " + error);
      return false;
    }
    engine.send("uci");
  }
  std::string line;
  // Also ends when the engine's output ends; read_engine then sees no readyok and treats the start
  // as failed.
  while (engine.read_line(line) && line != "uciok") {}
  std::lock_guard<std::mutex> lock(mutex);
  engine.send("setoption name Threads value " + std::to_string(settings.threads));
  engine.send("setoption name Hash value " + std::to_string(settings.hashMb));
  if (!settings.syzygy.empty())
    engine.send("setoption name SyzygyPath value " + settings.syzygy);
  engine.send("isready");
  return true;
}

void Analyst::read_engine() {
  for (;;) {
    bool cameUp = false;
    std::string line;
    if (start_engine()) {
      cameUp = engine.read_line(line);
      while (cameUp && line != "readyok")
        cameUp = engine.read_line(line);
      if (cameUp) {
        std::lock_guard<std::mutex> lock(mutex);
        ready = true;
        if (pending && !stopping)
          launch();
      }
      while (engine.read_line(line))
        on_line(line);
      on_engine_end();
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (!cameUp && pending) {  // an engine that does not start: nobody waits for it
      pending->end(event_text("error", {{"error", "the engine could not be started"}}), true);
      pending.reset();
    }
    // An engine that dies before it is ready is started again after a pause.
    if (stopping || (!cameUp && changed.wait_for(lock, RetryAfter, [this] { return stopping; }))) {
      readerDone = true;
      changed.notify_all();
      return;
    }
  }
}

void Analyst::on_line(const std::string& line) {
  std::shared_ptr<Run> run;
  Why why = Why::NONE;
  {
    std::lock_guard<std::mutex> lock(mutex);
    run = current;
    if (run)
      why = run->stopped;
  }
  if (!run)
    return;
  nlohmann::json event;
  if (info_event(run->fen, line, event)) {
    // Only this thread writes to a running search's stream.
    if (why == Why::NONE && !run->send(event_text("info", event))) {
      std::lock_guard<std::mutex> lock(mutex);
      stop_search(Why::GONE);
    }
    return;
  }
  if (!bestmove_event(run->fen, line, event))
    return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Read again, because a stop may have arrived since the first look.
    why = run->stopped;
    current.reset();
    searching = false;
    // The next search starts before the old stream is closed, so a slow client does not hold it
    // up.
    if (pending && !stopping)
      launch();
  }
  if (why == Why::REPLACED)
    run->end(event_text("replaced", Replaced), true);
  else if (why == Why::GONE)
    run->end("", false);
  else
    run->end(event_text("bestmove", event), true);
  log_line(std::string("Analysis ended: ") +
           (why == Why::GONE       ? "the client has gone"
            : why == Why::TIME     ? "its time is up"
            : why == Why::REPLACED ? "replaced by a newer one"
            : why == Why::STOPPING ? "the server is stopping"
                                   : "the engine found its move"));
}

void Analyst::on_engine_end() {
  std::shared_ptr<Run> run;
  bool quitting;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Taking the run out of current puts it beyond stop_search, so its reason can be read below
    // without the mutex. A pending run stays queued for the next engine.
    run = std::move(current);
    ready = searching = false;
    quitting = stopping;
    engine.end();
  }
  if (run && run->stopped == Why::REPLACED)
    run->end(event_text("replaced", Replaced), true);
  else if (run)
    run->end(event_text("error", {{"error", quitting ? "the server is stopping" : "the engine stopped; it is being restarted"}}), true);
  if (!quitting)
    log_line("The engine stopped; restarting it");
}

}  // namespace Server
