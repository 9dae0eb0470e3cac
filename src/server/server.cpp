// The web server: arguments, the database mapping, the routes, one log line per request
// on standard error, and the clean stop on SIGINT and SIGTERM.
#include "server/server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "database/commands/games.h"
#include "database/common/file_guard.h"
#include "database/common/thread_count.h"
#include "database/scan/index_use.h"
#include "database/query/compiler.h"
#include "server/analysis.h"
#include "server/client_budget.h"
#include "server/engine_lines.h"
#include "server/http_server.h"
#include "server/masters_route.h"
#include "server/page_files.h"
#include "server/query_runner.h"
#include "server/request_checks.h"
#include "server/served_files.h"
#include "server/url_text.h"

using Trovik::Commands::TextSink;
using Trovik::Commands::write_games;
using Trovik::Common::oneshot_threads;
using Trovik::Querying::Query;
using Trovik::Querying::Warnings;
using Trovik::Scan::ScanNotes;
using Trovik::Scan::use_index;
namespace FileGuard = Trovik::Common::FileGuard;

namespace Server {

namespace {

constexpr int DefaultPort = 8480;
constexpr std::int64_t DefaultTimeLimit = 60;  // seconds per query
constexpr std::size_t QuerySlots = 4;          // queries scanned at once (one per client)
constexpr std::size_t GamesWriters = 8;        // games' texts written at once
constexpr std::size_t ClientWriters = 2;       // of them for one client (address)
constexpr std::size_t ClientQueryBytes = 8 << 20;  // query text of one client waiting or running
constexpr std::size_t EventThreads = 2;        // threads of the connections' event loop
constexpr std::size_t MaxWarnings = 4096;      // bytes of the X-Query-Warnings header

constexpr int MaxMultiPv = 5;                  // lines of an analysis

struct Settings {
  std::string database, listen = "127.0.0.1", page;
  int port = DefaultPort;
  std::int64_t timeLimit = DefaultTimeLimit;
  std::vector<std::string> allowedOrigins;
  bool engine = true;
  EngineSettings engineSettings;
};

// Half the cores for the engine, at least one: the queries keep the rest.
int default_engine_threads() {
  return std::max(1, int(std::thread::hardware_concurrency() / 2));
}

// A whole number in [low, high] from a word; false when it is not one.
bool number_of(const std::string& word, long long low, long long high, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(word.c_str(), &end, 10);
  return !word.empty() && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// Reads an engine option's value into s; false with the reason in error.
bool engine_setting(const std::string& word, const std::string& value, EngineSettings& s, std::string& error) {
  long long n = 0;
  if (word == "--syzygy" && value.find_first_of("\r\n") == std::string::npos)
    s.syzygy = value;  // one line: the rest would reach the engine as a command
  else if (word == "--engine-threads" && number_of(value, 1, 128, n))
    s.threads = int(n);
  else if (word == "--engine-hash" && number_of(value, 1, 1 << 20, n))
    s.hashMb = int(n);
  else if (word == "--analysis-time" && number_of(value, 0, 86400, n))
    s.seconds = n;
  else {
    error = "Wrong value of " + word + ": '" + value + "' (" +
            (word == "--syzygy"           ? "a path without line breaks"
             : word == "--engine-threads" ? "threads, 1 to 128"
             : word == "--engine-hash"    ? "megabytes, 1 to 1048576"
                                          : "seconds, 0 to 86400; 0 for no limit") + ")";
    return false;
  }
  return true;
}

// Reads "DB [PORT] [--listen ADDR] [--page DIR] [--time-limit SECONDS] [--allow-origin
// ORIGIN]... [--engine-threads N] [--engine-hash MB] [--syzygy PATH] [--analysis-time S]
// [--no-engine]".
bool parse_settings(const std::vector<std::string>& args, Settings& s, std::string& error) {
  bool havePort = false;
  s.engineSettings.threads = default_engine_threads();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    long long n = 0;
    if (word == "--engine-threads" || word == "--engine-hash" || word == "--syzygy" ||
        word == "--analysis-time") {
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = "Missing value after " + word;
        return false;
      }
      if (!engine_setting(word, args[++i], s.engineSettings, error))
        return false;
    } else if (word == "--no-engine")
      s.engine = false;
    else if (word == "--listen" || word == "--page" || word == "--time-limit" || word == "--allow-origin") {
      // An empty value (an unset shell variable) is none: it would give an address that
      // nobody can open, or the page found by default.
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = "Missing value after " + word;
        return false;
      }
      std::string value = args[++i];
      if (word == "--listen")
        s.listen = value;
      else if (word == "--page")
        s.page = value;
      else if (word == "--allow-origin") {
        while (value.size() > 1 && value.back() == '/')
          value.pop_back();
        s.allowedOrigins.push_back(value);
      }
      else if (number_of(value, 1, 86400, n))
        s.timeLimit = n;
      else {
        error = "Wrong time limit: '" + value + "' (seconds, 1 to 86400)";
        return false;
      }
    } else if (s.database.empty())
      s.database = word;
    else if (!havePort && number_of(word, 0, 65535, n)) {
      s.port = int(n);
      havePort = true;
    } else {
      error = "Wrong argument: '" + word + "' (serve DB [PORT] [--listen ADDR] [--page DIR] [--time-limit SECONDS] [--allow-origin ORIGIN]... [--engine-threads N] [--engine-hash MB] [--syzygy PATH] [--analysis-time S] [--no-engine])";
      return false;
    }
  }
  if (s.database.empty()) {
    error = "Missing database file name (serve DB [PORT])";
    return false;
  }
  return true;
}

// The address a browser opens for a host and port.
std::string url_of(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

// The file name of a path, for the page's title.
std::string file_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// SIGINT and SIGTERM write to this pipe; a thread that reads it stops the server.
int StopPipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(StopPipe[1], &byte, 1);
}

// Ignored keys and values, as the command line names them, in one header (JSON text,
// ASCII only, so that no byte of the query can break the header): the first ones that
// fit in a few kilobytes, then how many more there were.
std::string warnings_header(const Warnings& warnings) {
  nlohmann::json list = nlohmann::json::array();
  std::size_t bytes = 0, shown = 0;
  for (const std::string& w : warnings) {
    const std::string one = nlohmann::json("Warning: " + w).dump(-1, ' ', true);
    if (bytes + one.size() > MaxWarnings - 100)
      break;
    bytes += one.size() + 1;
    list.push_back("Warning: " + w);
    ++shown;
  }
  if (shown < warnings.size())
    list.push_back("Warning: " + std::to_string(warnings.size() - shown) + " more warnings not shown");
  return list.dump(-1, ' ', true);
}

// The games' texts being written, each on a thread of its own, a few at once and a couple
// for each client: a client that reads slowly, or not at all, holds its own places only.
class Writers {
 public:
  // The reason when the client may not start one more now, else "" (and it has started).
  std::string enter(const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count >= GamesWriters)
      return std::to_string(GamesWriters) + " texts are being written";
    if (byClient[client] >= ClientWriters)
      return std::to_string(ClientWriters) + " texts are being written for " + client;
    ++count;
    ++byClient[client];
    return "";
  }
  void leave(const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex);
    --count;
    if (--byClient[client] == 0)
      byClient.erase(client);
    none.notify_all();
  }
  void wait_all() {
    std::unique_lock<std::mutex> lock(mutex);
    none.wait(lock, [this] { return count == 0; });
  }

 private:
  std::mutex mutex;
  std::condition_variable none;
  std::size_t count = 0;
  std::map<std::string, std::size_t> byClient;
};

// The served files and what answers queries on them.
class Explorer {
 public:
  Explorer(ServedFiles& served, QueryRunner& queries) : files(served), runner(queries) {}
  ~Explorer() { wait(); }

  // Waits for the games' texts being written to end.
  void wait() { writers.wait_all(); }

  // The server is stopping: games' texts cut from now on are not faults.
  void stop() { stopping = true; }

  // Whether the database served now has an index (the keys that read one are answered).
  bool indexed() {
    std::string why;
    const std::shared_ptr<const Generation> g = files.current(why);
    return g && g->index;
  }

  // POST /api/games: the PGN text of the query's listed matches, streamed as it is
  // written; the scan ends when the client stops reading.
  void games(const std::shared_ptr<Exchange>& ex, Answer& head) {
    std::shared_ptr<const Generation> g = generation(ex, head);
    if (!g)
      return;
    if (!g->noGames.empty()) {
      refuse(ex, head, 503, "Cannot write games: " + g->noGames);
      return;
    }
    auto q = std::make_shared<Query>();
    if (!query_body(ex, head) || !compile(ex, ex->request().body, *g, *q, head))
      return;
    head.type = "application/x-chess-pgn";
    if (!g->index) {  // an empty database has no games to write
      ex->answer(head);
      return;
    }
    const std::string client = ex->request().peer;
    const std::string busy = writers.enter(client);
    if (!busy.empty()) {
      refuse(ex, head, 503, "Cannot write games: " + busy + "; try again later");
      return;
    }
    ex->begin_stream(head);
    std::thread([this, ex = std::shared_ptr<Exchange>(ex), q, g, client]() mutable {
      std::string error;
      const unsigned long cuts = FileGuard::cut_count();
      const TextSink toClient = [&ex](const char* bytes, std::size_t n) {
        return ex->write(bytes, n);
      };
      bool whole =
          write_games(*q, *g->index, g->pgn.bytes, g->pgn.size, runner.threads(), toClient, error);
      const std::string cut = ServedFiles::cut_since(cuts);
      if (!cut.empty()) {  // what was written after the cut is zeros: the text ends unfinished
        whole = false;
        error = cut;
      }
      if (!whole && !error.empty() && !stopping)
        log_line("Cannot write games: " + error);
      ex->end_stream(whole);
      // The request and its files go before the server may end: the connection's layer
      // outlives no writer.
      ex.reset();
      q.reset();
      g.reset();
      writers.leave(client);
    }).detach();
  }

  // POST /api/query: the answer document, or the refusal.
  void query(const std::shared_ptr<Exchange>& ex, Answer& head) {
    if (!query_body(ex, head))
      return;
    run(ex, head, ex->request().body, [ex](std::shared_ptr<const Generation>, const std::string& document,
                                           const Answer& withWarnings) {
      Answer a = withWarnings;
      a.type = "application/json";
      a.body = document + "\n";
      ex->answer(std::move(a));
    });
  }

  // Runs the query text for the exchange: done gets the answer document; a refusal, a
  // cut file or a stopped run is answered here.
  void run(const std::shared_ptr<Exchange>& ex, const Answer& given, const std::string& text, QueryDone done) {
    Answer head = given;
    std::shared_ptr<const Generation> g = generation(ex, head);
    if (!g)
      return;
    const std::string client = ex->request().peer;
    if (!texts->take(client, text.size())) {
      refuse(ex, head, 503, "Query refused: the queries of " + client + " waiting or running come to " +
                                std::to_string(ClientQueryBytes >> 20) + " MB; try again later");
      return;
    }
    auto q = std::make_shared<Query>();
    if (!compile(ex, text, *g, *q, head)) {
      texts->give_back(client, text.size());
      return;
    }
    const std::int64_t seconds = runner.time_limit() / 1000;
    const unsigned long cuts = FileGuard::cut_count();
    // The run keeps the generation mapped to its end.
    runner.submit(client, std::to_string(g->number) + "\n" + text, q,
                  [ex] { return ex->gone(); },
                  [texts = texts, ex, head, seconds, g, cuts, done, client, bytes = text.size()](
                      Outcome outcome, const std::string& document, const ScanNotes& notes) {
                    texts->give_back(client, bytes);
                    const std::string cut = ServedFiles::cut_since(cuts);
                    if (!notes.warning.empty())
                      log_line(notes.warning);
                    if (outcome == Outcome::ANSWERED && !notes.error.empty())
                      refuse(ex, head, 400, "Invalid query: " + notes.error);
                    else if (outcome == Outcome::ANSWERED && cut.empty())
                      done(g, document, head);
                    else if (outcome == Outcome::ANSWERED)
                      refuse(ex, head, 503, "Query stopped: " + cut);
                    else
                      refuse(ex, head, 503, outcome == Outcome::TIMED_OUT
                                                ? "Query stopped: it ran longer than the server's limit of " +
                                                      std::to_string(seconds) + " s"
                                            : outcome == Outcome::CROWDED
                                                ? "Query stopped: the server runs as many long queries as it takes; try again later"
                                                : "Query stopped: the server is stopping or the client has gone");
                  });
  }

  // GET /masters/pgn/{id}: the game's text.
  void masters_pgn(const std::shared_ptr<Exchange>& ex, const Answer& head) {
    std::string why;
    answer_masters_pgn(ex, head, files.current(why), why);
  }

  static void refuse(const std::shared_ptr<Exchange>& ex, const Answer& head, int status,
                     const std::string& text) {
    Answer a = text_answer(status, text);
    a.headers = head.headers;
    ex->answer(std::move(a));
  }

 private:
  // False after answering 400 when the request's body is a form's, not a query document.
  static bool query_body(const std::shared_ptr<Exchange>& ex, const Answer& head) {
    if (ex->request().type.rfind("multipart/form-data", 0) != 0)
      return true;
    refuse(ex, head, 400, "Invalid query: the request's body is not a query document");
    return false;
  }

  // The files to answer with, or null after answering 503 with the reason.
  std::shared_ptr<const Generation> generation(const std::shared_ptr<Exchange>& ex, const Answer& head) {
    std::string why;
    std::shared_ptr<const Generation> g = files.current(why);
    if (!g)
      refuse(ex, head, 503, "Cannot read the database: " + why);
    return g;
  }

  // Compiles a request's query document into q with the database attached; false after
  // answering 400 with the reason. The warnings go into the head.
  bool compile(const std::shared_ptr<Exchange>& ex, const std::string& text, const Generation& g,
               Query& q, Answer& head) {
    std::string error = "missing query";
    Warnings warnings;
    const bool ok = !text.empty() && Trovik::Querying::compile(text, q, error, &warnings);
    if (!warnings.empty())
      head.headers.emplace_back("X-Query-Warnings", warnings_header(warnings));
    if (!ok) {
      refuse(ex, head, 400, "Invalid query: " + error);
      return false;
    }
    q.baseAddress = reinterpret_cast<const std::uint16_t*>(g.file.bytes());
    q.dbSize = g.file.size() / 2;
    if (!use_index(q, g.index, error, runner.threads())) {
      refuse(ex, head, 400, "Invalid query: " + error);
      return false;
    }
    return true;
  }

  ServedFiles& files;
  QueryRunner& runner;
  Writers writers;
  // The text of each client's queries waiting or running: each waits compiled, some ten
  // times its text, and a client may open a thousand connections. Shared with the runs,
  // which may end after the explorer.
  std::shared_ptr<ClientBudget> texts = std::make_shared<ClientBudget>(ClientQueryBytes);
  std::atomic<bool> stopping{false};
};

// The routes: who is answered, which methods each path takes, and the page.
class Routes {
 public:
  Routes(const Served& where, Explorer& e, const PageFiles& p, nlohmann::json infoDocument, Analyst* a)
      : served(where), explorer(e), page(p), info(std::move(infoDocument)), analyst(a) {}

  void operator()(const std::shared_ptr<Exchange>& ex) const {
    const Request& r = ex->request();
    if (!host_allowed(served, r.host)) {
      Explorer::refuse(ex, {}, 421, "Misdirected request: this server answers at " +
                                        url_of(served.address, served.port) + ", not at Host '" + r.host + "'");
      return;
    }
    const OriginKind origin = page_kind(served, r);
    Answer head;
    if (origin == OriginKind::ALLOWED) {
      head.headers = {{"Access-Control-Allow-Origin", r.origin}, {"Vary", "Origin"},
                      {"Access-Control-Expose-Headers", "X-Query-Warnings"}};
    }
    const bool post = r.path == "/api/query" || r.path == "/api/games";
    const bool analysis = r.path == "/api/analysis";
    const bool masters = r.path == "/masters" || r.path.rfind(MastersPgnPath, 0) == 0;
    const bool get = !post && (analysis || masters || r.path == "/api/info" || page.find(r.path));
    if (!post && !get) {
      Explorer::refuse(ex, head, 404, "Not found: " + r.path);
      return;
    }
    // An analysis is a search: a HEAD would start one for nobody.
    const std::string allow = post ? "POST, OPTIONS" : analysis ? "GET, OPTIONS" : "GET, HEAD, OPTIONS";
    if (r.method == "OPTIONS") {
      head.status = 204;
      head.headers.emplace_back("Allow", allow);
      if (origin == OriginKind::ALLOWED || origin == OriginKind::SAME) {
        if (origin == OriginKind::SAME)
          head.headers.emplace_back("Access-Control-Allow-Origin", r.origin);
        head.headers.emplace_back("Access-Control-Allow-Methods", allow);
        head.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
        head.headers.emplace_back("Access-Control-Max-Age", "600");
      }
      ex->answer(head);
      return;
    }
    if (post ? r.method != "POST" : r.method != "GET" && (analysis || r.method != "HEAD")) {
      head.headers.emplace_back("Allow", allow);
      Explorer::refuse(ex, head, 405, "Method not allowed: " + r.method + " " + r.path + " (" + allow + ")");
      return;
    }
    // A page of another origin may not post queries, nor take the engine: its own
    // analysis would stop the one the user's page shows.
    if ((post || analysis) && origin == OriginKind::FOREIGN) {
      const std::string who = r.origin.empty() ? "a page of another site" : "a page at " + r.origin;
      Explorer::refuse(ex, head, 403, "Forbidden: " + who + (post ? " may not post to this server" :
                                                                     " may not start an analysis on this server") +
                                          (r.origin.empty() ? "" : " (serve --allow-origin " + r.origin + " allows it)"));
      return;
    }
    if (r.path == "/api/query")
      explorer.query(ex, head);
    else if (r.path == "/api/games")
      explorer.games(ex, head);
    else if (analysis)
      analyse(ex, head);
    else if (r.path == "/masters")
      answer_masters(ex, head, [this, ex, head](const std::string& query, QueryDone done) {
        explorer.run(ex, head, query, std::move(done));
      });
    else if (masters)
      explorer.masters_pgn(ex, head);
    else if (r.path == "/api/info") {
      nlohmann::json doc = info;
      doc["engine"] = analyst ? analyst->state() : "off";
      doc["index"] = explorer.indexed();
      doc["order"] = true;
      head.type = "application/json";
      head.body = doc.dump() + "\n";
      ex->answer(head);
    } else {
      const PageFile* f = page.find(r.path);
      head.type = f->type;
      head.headers.emplace_back("Vary", "Accept-Encoding");
      if (r.gzip && !f->gzipped.empty()) {  // compressed once, when the server started
        head.body = f->gzipped;
        head.headers.emplace_back("Content-Encoding", "gzip");
      } else {
        head.body = f->body;
      }
      ex->answer(head);
    }
  }

 private:
  // GET /api/analysis?fen=FEN&multipv=K: the stream, or 400 for a position the engine
  // would refuse or a count of lines out of range, 503 without an engine.
  void analyse(const std::shared_ptr<Exchange>& ex, const Answer& head) const {
    if (!analyst) {
      Explorer::refuse(ex, head, 503, "No engine: the server was started with --no-engine");
      return;
    }
    std::string fen, lines = "1", normal;
    long long multipv = 0;
    if (!query_value(ex->request().query, "fen", fen) || fen.empty()) {
      Explorer::refuse(ex, head, 400, "Invalid analysis: missing fen");
      return;
    }
    if (query_value(ex->request().query, "multipv", lines) && !number_of(lines, 1, MaxMultiPv, multipv)) {
      Explorer::refuse(ex, head, 400, "Invalid analysis: multipv '" + lines + "' (1 to " +
                                          std::to_string(MaxMultiPv) + ")");
      return;
    }
    const std::string fault = fen_fault(fen, normal);
    if (!fault.empty()) {
      Explorer::refuse(ex, head, 400, "Invalid analysis: " + fault + " in the FEN '" + fen + "'");
      return;
    }
    analyst->analyse(ex, head, normal, multipv ? int(multipv) : 1);
  }

  Served served;
  Explorer& explorer;
  const PageFiles& page;
  nlohmann::json info;
  Analyst* analyst;  // null without an engine
};

// As many open files as the system lets this process have: each connection is one.
void raise_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

}  // namespace

bool serve(const std::vector<std::string>& args) {
  Settings settings;
  std::string error;
  PageFiles page;
  if (parse_settings(args, settings, error)) {
    const std::string folder = page_folder(settings.page);
    if (folder.empty())
      error = "The page's files were not found: give their folder with --page DIR";
    else
      page.load(folder, error);
  }
  const std::size_t threads = oneshot_threads();
  ServedFiles files(settings.database, threads);
  std::string warning;
  if (error.empty())
    files.open(error, warning);
  if (!error.empty()) {
    std::cerr << error << std::endl;
    return false;
  }
  if (!warning.empty())
    std::cerr << warning << std::endl;

  raise_file_limit();
  // The connections' layer first: it outlives the runs that still hold a request.
  HttpServer http{Limits{}};
  QueryRunner runner(threads, QuerySlots, settings.timeLimit * 1000);
  Explorer explorer(files, runner);
  std::string why;
  const int port = http.listen(settings.listen, settings.port, why);
  if (port < 0) {
    std::cerr << "Could not listen on " << settings.listen << " port " << settings.port << ": " << why
              << std::endl;
    return false;
  }
  const nlohmann::json info = {{"database", file_name(settings.database)},
                                {"threads", runner.threads()},
                                {"time limit (s)", settings.timeLimit},
                                {"request limit (bytes)", Limits{}.bodyBytes}};
  std::signal(SIGPIPE, SIG_IGN);  // an engine that died is seen by the reads, not a signal
  std::unique_ptr<Analyst> analyst;
  if (settings.engine) {
    settings.engineSettings.program = engine_program();
    analyst = std::make_unique<Analyst>(settings.engineSettings);
  }
  const Routes routes(Served{settings.listen, port, settings.allowedOrigins}, explorer, page, info,
                      analyst.get());
  if (::pipe(StopPipe) != 0) {
    std::cerr << "Could not create a pipe" << std::endl;
    return false;
  }
  // The stop signals act through the pipe while the server runs, as before afterwards;
  // from before the address is printed, since whoever reads it may send one at once.
  struct sigaction stopAction = {}, previousInt, previousTerm;
  stopAction.sa_handler = on_stop_signal;
  sigemptyset(&stopAction.sa_mask);
  ::sigaction(SIGINT, &stopAction, &previousInt);
  ::sigaction(SIGTERM, &stopAction, &previousTerm);
  std::thread stopper([&] {
    char byte;
    while (::read(StopPipe[0], &byte, 1) < 0 && errno == EINTR) {}
    runner.stop();
    explorer.stop();
    if (analyst)
      analyst->stop();
    http.stop();
  });
  std::cout << "Serving " << settings.database << " at " << url_of(settings.listen, port)
            << std::endl;
  http.run(EventThreads, std::cref(routes));
  explorer.wait();
  on_stop_signal(0);  // ends the stopper when the server ended by itself
  stopper.join();
  ::sigaction(SIGINT, &previousInt, nullptr);
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  ::close(StopPipe[0]);
  ::close(StopPipe[1]);
  std::cerr << "Server stopped" << std::endl;
  return true;
}

}  // namespace Server
