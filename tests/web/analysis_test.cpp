// The engine in "serve" as a page or a script meets it: GET /api/analysis streams the
// engine child's lines as Server-Sent Events; one search at a time; searches end with
// their client, their time and the server; the child is restarted when it dies and never
// outlives the server.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cctype>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "web/server_process.h"

namespace {

using namespace std::chrono_literals;

const std::string Fixture = std::string(VELTRANE_TEST_DATA) + "/database/games.trovik";
const std::string Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

struct Event {
  std::string name;
  nlohmann::json data;
};

// A percent-encoded query value.
std::string encoded(const std::string& text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text)
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_')
      out += char(c);
    else
      out += {'%', Hex[c >> 4], Hex[c & 15]};
  return out;
}

// One GET /api/analysis read as it comes, on a thread of its own; close() drops the
// connection as a browser's EventSource.close() does.
class EventStream {
 public:
  EventStream(int port, const std::string& fen, int multipv = 1)
      : reader([this, port, fen, multipv] {
          httplib::Client c("127.0.0.1", port);
          c.set_read_timeout(30, 0);
          {
            std::lock_guard<std::mutex> lock(mutex);
            client = &c;
          }
          const std::string path = "/api/analysis?fen=" + encoded(fen) + "&multipv=" + std::to_string(multipv);
          c.Get(
              path,
              [this](const httplib::Response& r) {
                std::lock_guard<std::mutex> lock(mutex);
                status = r.status;
                type = r.get_header_value("Content-Type");
                return true;
              },
              [this](const char* bytes, std::size_t n) { return take(bytes, n); });
          std::lock_guard<std::mutex> lock(mutex);
          client = nullptr;
          ended = true;
          changed.notify_all();
        }) {}
  ~EventStream() {
    close();
    reader.join();
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
    if (client)  // also while no byte comes
      client->stop();
  }
  // Waits (a watchdog of 30 seconds) for the stream's end; its events.
  std::vector<Event> all() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, 30s, [this] { return ended; });
    EXPECT_TRUE(ended) << "the stream did not end";
    return events;
  }
  // Waits (a watchdog of 30 seconds) for n events; false when the stream ended first.
  bool wait_events(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return events.size() >= n || ended; }) && events.size() >= n;
  }
  int http_status() {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
  }
  std::string content_type() {
    std::lock_guard<std::mutex> lock(mutex);
    return type;
  }

 private:
  bool take(const char* bytes, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    text.append(bytes, n);
    for (std::size_t end; (end = text.find("\n\n")) != std::string::npos; text.erase(0, end + 2)) {
      std::istringstream lines(text.substr(0, end));
      Event e;
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("event: ", 0) == 0)
          e.name = line.substr(7);
        else if (line.rfind("data: ", 0) == 0)
          e.data = nlohmann::json::parse(line.substr(6));
      if (!e.name.empty())  // not a comment (":"), which only keeps the line alive
        events.push_back(e);
    }
    changed.notify_all();
    return !closing;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::string text, type;
  std::vector<Event> events;
  int status = 0;
  bool ended = false, closing = false;
  httplib::Client* client = nullptr;  // while the request runs
  std::thread reader;
};

// The children of a process, from the process table.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* d = proc ? readdir(proc) : nullptr) {
    const pid_t pid = pid_t(std::atoi(d->d_name));
    if (pid <= 0)
      continue;
    std::ifstream stat("/proc/" + std::string(d->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z')
      found.push_back(pid);
  }
  if (proc)
    closedir(proc);
  return found;
}

// True when the process is gone or a zombie waiting to be reaped.
bool ended_process(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Whether the server's log holds the line within a few seconds: a stream's end reaches the
// client before the server has logged why it ended.
bool logged(const ServerProcess& server, const std::string& line) {
  for (int i = 0; i < 250; ++i) {
    if (server.error_output().find(line) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The engine's state as /api/info tells it.
std::string engine_state(const ServerProcess& server) {
  const httplib::Result r = server.client().Get("/api/info");
  return r && r->status == 200 ? nlohmann::json::parse(r->body).value("engine", "?") : "no answer";
}

// Polls until the engine is in `state` or `patience` has passed.
bool reaches_state(const ServerProcess& server, const std::string& state, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (engine_state(server) == state)
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(10ms);
  }
}

// The engine child of a server, once it is there (a watchdog of ten seconds).
pid_t engine_of(const ServerProcess& server) {
  for (int tries = 0; tries < 1000; ++tries) {
    const std::vector<pid_t> kids = children_of(server.process_id());
    if (!kids.empty())
      return kids.front();
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

ServerProcess serving(std::vector<std::string> extra) {
  std::vector<std::string> args = {Fixture, "0", "--engine-threads", "2", "--engine-hash", "16"};
  args.insert(args.end(), extra.begin(), extra.end());
  return ServerProcess(args);
}

// A server without a time limit, its engine child and, after start(), a search of the
// start position that has reported.
struct SearchingServer {
  bool start() {
    if (server.port() == 0 || engine <= 0)
      return false;
    search = std::make_unique<EventStream>(server.port(), Start);
    return search->wait_events(1);
  }
  ServerProcess server = serving({"--analysis-time", "0"});
  pid_t engine = engine_of(server);
  std::unique_ptr<EventStream> search;
};

// A whole stream of a short search: each info event has every field, a pv that is legal
// (its SAN as long), a score from the side to move; then the best move, and the end.
TEST(ServeAnalysis, StreamsInfoLinesThenTheBestMove) {
  ServerProcess server = serving({"--analysis-time", "1"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  struct Case {
    std::string fen;
    int multipv;
    std::string best, san;
    int mate;  // the best line's mate score, from the side to move; 0 for none expected
  };
  for (const Case& c : std::vector<Case>{
           {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, "a1a8", "Ra8#", 1},
           {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 2, "a8a1", "Ra1#", 1},
           {Start, 3, "", "", 0}}) {
    EventStream s(server.port(), c.fen, c.multipv);
    const std::vector<Event> events = s.all();
    EXPECT_EQ(s.http_status(), 200);
    EXPECT_EQ(s.content_type(), "text/event-stream");
    ASSERT_GE(events.size(), 2u) << c.fen;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      const Event& e = events[i];
      ASSERT_EQ(e.name, "info") << c.fen << " " << e.data;
      for (const char* field : {"depth", "seldepth", "multipv", "score", "nodes", "nps", "time", "tbhits", "pv", "san"})
        EXPECT_TRUE(e.data.contains(field)) << field << " in " << e.data;
      EXPECT_GE(e.data.value("multipv", 0), 1);
      EXPECT_LE(e.data.value("multipv", 0), c.multipv);
      EXPECT_EQ(e.data["score"].contains("cp") + e.data["score"].contains("mate"), 1) << e.data;
      EXPECT_FALSE(e.data["pv"].empty()) << e.data;
      EXPECT_EQ(e.data["pv"].size(), e.data["san"].size()) << e.data;
    }
    const Event& last = events.back();
    ASSERT_EQ(last.name, "bestmove") << last.data;
    if (!c.best.empty()) {
      EXPECT_EQ(last.data["bestmove"], c.best);
      EXPECT_EQ(last.data["san"], c.san);
    }
    if (c.mate == 0)
      continue;
    std::size_t best = events.size() - 2;  // the last report of the first line
    while (best > 0 && events[best].data["multipv"] != 1)
      --best;
    const nlohmann::json& line = events[best].data;
    EXPECT_EQ(line["score"], nlohmann::json({{"mate", c.mate}})) << line;
    EXPECT_EQ(line["pv"][0], c.best);
    EXPECT_EQ(line["san"][0], c.san);
  }
}

// A position without a move (mate, stalemate) still ends with a bestmove event.
TEST(ServeAnalysis, APositionWithoutMovesEndsAtOnce) {
  ServerProcess server = serving({"--analysis-time", "0"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  for (const std::string fen : {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 1 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
    EventStream s(server.port(), fen);
    const std::vector<Event> events = s.all();
    ASSERT_FALSE(events.empty()) << fen;
    EXPECT_EQ(events.back().name, "bestmove") << fen;
    EXPECT_EQ(events.back().data["bestmove"], nullptr) << events.back().data;
  }
  EXPECT_TRUE(reaches_state(server, "idle", 5s));
}

// One engine, one search: a second request ends the first with "replaced"; the second
// runs, and stops within a second of its client going.
TEST(ServeAnalysis, ANewerRequestReplacesTheRunningOneAndAGoneClientStopsIt) {
  ServerProcess server = serving({"--analysis-time", "0"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  auto first = std::make_unique<EventStream>(server.port(), Start);
  ASSERT_TRUE(first->wait_events(1));
  EXPECT_EQ(engine_state(server), "searching");
  auto second = std::make_unique<EventStream>(server.port(), "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  const std::vector<Event> firsts = first->all();
  ASSERT_FALSE(firsts.empty());
  EXPECT_EQ(firsts.back().name, "replaced");
  EXPECT_EQ(firsts.back().data, nlohmann::json({{"reason", "a newer analysis took the engine"}}));
  ASSERT_TRUE(second->wait_events(1));
  EXPECT_EQ(engine_state(server), "searching");
  second.reset();  // the client goes
  EXPECT_TRUE(reaches_state(server, "idle", 1s)) << engine_state(server);
  EXPECT_EQ(server.stop(SIGTERM), 0);
  EXPECT_TRUE(logged(server, "Analysis ended: replaced by a newer one\n")) << server.error_output();
  EXPECT_TRUE(logged(server, "Analysis ended: the client has gone\n")) << server.error_output();
}

// A client that goes while the engine writes nothing (a mate found, the search waiting for
// its stop) stops the search too, within a second.
TEST(ServeAnalysis, AClientGoneDuringASilentSearchStopsIt) {
  ServerProcess server = serving({"--analysis-time", "0"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  auto s = std::make_unique<EventStream>(server.port(), "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  ASSERT_TRUE(s->wait_events(1));
  std::this_thread::sleep_for(500ms);  // the last report is long written
  ASSERT_EQ(engine_state(server), "searching");
  s.reset();
  EXPECT_TRUE(reaches_state(server, "idle", 1s)) << engine_state(server);
}

// --analysis-time S ends a search after S seconds, with its best move.
TEST(ServeAnalysis, TheTimeLimitEndsTheSearch) {
  ServerProcess server = serving({"--analysis-time", "1"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  const auto started = std::chrono::steady_clock::now();
  EventStream s(server.port(), Start);
  const std::vector<Event> events = s.all();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "bestmove");
  EXPECT_EQ(engine_state(server), "idle");
  EXPECT_TRUE(logged(server, "Analysis ended: its time is up\n")) << server.error_output();
}

// The engine killed mid-search: the running stream gets an error event, the engine is
// started again and the next request is answered.
TEST(ServeAnalysis, AKilledEngineIsRestarted) {
  SearchingServer searching;
  ASSERT_TRUE(searching.start()) << searching.server.error_output();
  const ServerProcess& server = searching.server;
  const pid_t engine = searching.engine;
  kill(engine, SIGKILL);
  const std::vector<Event> events = searching.search->all();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "error");
  EXPECT_EQ(events.back().data, nlohmann::json({{"error", "the engine stopped; it is being restarted"}}));
  const pid_t again = engine_of(server);
  EXPECT_NE(again, engine);
  EventStream s(server.port(), "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  ASSERT_TRUE(s.wait_events(1));
  s.close();
  EXPECT_TRUE(logged(server, "The engine stopped; restarting it\n")) << server.error_output();
}

// The engine child ends with the server: after a clean stop during a search and after
// the server was killed.
TEST(ServeAnalysis, TheEngineEndsWithTheServer) {
  for (const int sig : {SIGTERM, SIGKILL}) {
    SearchingServer searching;
    ASSERT_TRUE(searching.start()) << searching.server.error_output();
    const pid_t engine = searching.engine;
    const int status = searching.server.stop(sig);
    if (sig == SIGTERM) {
      EXPECT_EQ(status, 0);
    }
    bool gone = false;
    for (int tries = 0; tries < 500 && !(gone = ended_process(engine)); ++tries)  // a watchdog of 5 s
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(gone) << "the engine " << engine << " outlived the server (signal " << sig << ")";
    searching.search->all();
  }
}

// A position the engine would refuse, or a count of lines out of 1-5, gets 400 before
// any search, with the reason; a FEN's trailing text never reaches the engine as a command.
TEST(ServeAnalysis, RefusesBadPositionsAndLineCounts) {
  ServerProcess server = serving({"--analysis-time", "0"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  const pid_t engine = engine_of(server);
  ASSERT_TRUE(reaches_state(server, "idle", 10s));  // a watchdog
  struct Case { std::string query, answer; };
  for (const Case& c : std::vector<Case>{
           {"", "Invalid analysis: missing fen"},
           {"fen=", "Invalid analysis: missing fen"},
           {"multipv=2", "Invalid analysis: missing fen"},
           {"fen=8/8/8/8/8/8/8/8+w+-+-", "Invalid analysis: white must have exactly one king in the FEN '8/8/8/8/8/8/8/8 w - -'"},
           {"fen=hello", "Invalid analysis: white must have exactly one king in the FEN 'hello'"},
           {"fen=4k3/8/8/8/8/8/8/4R1K1+w+-+-+0+1", "Invalid analysis: the side not to move is in check in the FEN '4k3/8/8/8/8/8/8/4R1K1 w - - 0 1'"},
           {"fen=P3k3/8/8/8/8/8/8/4K3+w+-+-+0+1", "Invalid analysis: a pawn stands on the first or last rank in the FEN 'P3k3/8/8/8/8/8/8/4K3 w - - 0 1'"},
           {"fen=" + encoded(Start) + "&multipv=0", "Invalid analysis: multipv '0' (1 to 5)"},
           {"fen=" + encoded(Start) + "&multipv=6", "Invalid analysis: multipv '6' (1 to 5)"},
           {"fen=" + encoded(Start) + "&multipv=", "Invalid analysis: multipv '' (1 to 5)"},
           {"fen=" + encoded(Start) + "&multipv=2x", "Invalid analysis: multipv '2x' (1 to 5)"},
           {"fen=" + encoded(Start) + "&multipv=-1", "Invalid analysis: multipv '-1' (1 to 5)"}}) {
    httplib::Client client = server.client();
    client.set_url_encode(false);  // the query as written
    const httplib::Result r = client.Get(("/api/analysis?" + c.query).c_str());
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(r->status, 400) << c.query;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8") << c.query;
    EXPECT_EQ(r->body, c.answer + "\n") << c.query;
  }
  EXPECT_EQ(engine_state(server), "idle");
  // A command after a newline in the FEN would make the engine quit.
  EventStream s(server.port(), "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\nquit", 1);
  ASSERT_TRUE(s.wait_events(1));
  EXPECT_EQ(engine_of(server), engine);
}

// HEAD would start a search for nobody; another Host is refused as on every route.
TEST(ServeAnalysis, TakesGetOnlyAndChecksTheHost) {
  ServerProcess server = serving({});
  ASSERT_NE(server.port(), 0) << server.error_output();
  const std::string port = std::to_string(server.port());
  const std::string head = exchange(server.port(), "HEAD /api/analysis?fen=x HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_NE(head.find("\r\nAllow: GET, OPTIONS\r\n"), std::string::npos) << head;
  const std::string foreign = exchange(server.port(), "GET /api/analysis?fen=x HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(foreign.substr(0, foreign.find("\r\n")), "HTTP/1.1 421 Misdirected Request");
}

// --no-engine: no child, 503 for an analysis, "off" in /api/info.
TEST(ServeAnalysis, NoEngineAnswers503) {
  ServerProcess server = serving({"--no-engine"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  const httplib::Result r = server.client().Get(("/api/analysis?fen=" + encoded(Start)).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "No engine: the server was started with --no-engine\n");
  EXPECT_EQ(engine_state(server), "off");
  EXPECT_TRUE(children_of(server.process_id()).empty());
}

}  // namespace
