// The web server: arguments, the database mapping, the routes, one log line per request
// on standard error, and the clean stop on SIGINT and SIGTERM.
#include "server/server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "database/common/db_file.h"
#include "database/common/mapped_file.h"
#include "database/format/db_shape.h"
#include "database/common/thread_count.h"
#include "database/commands/games.h"
#include "database/scan/index_use.h"
#include "database/query/compiler.h"
#include "clock.h"
#include "server/connection.h"
#include "server/page_files.h"
#include "server/query_runner.h"

namespace Server {

namespace {

// Bounds on a request: a query document is a few hundred bytes.
constexpr std::size_t MaxBody = 1 << 20;
constexpr int DefaultPort = 8480;
constexpr std::int64_t DefaultTimeLimit = 60;  // seconds per query
constexpr std::size_t QuerySlots = 2;          // queries scanned at once

struct Settings {
  std::string database, listen = "127.0.0.1", page;
  int port = DefaultPort;
  std::int64_t timeLimit = DefaultTimeLimit;
};

// A whole number in [low, high] from a word; false when it is not one.
bool number_of(const std::string& word, long long low, long long high, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(word.c_str(), &end, 10);
  return !word.empty() && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// Reads "DB [PORT] [--listen ADDR] [--page DIR] [--time-limit SECONDS]".
bool parse_settings(const std::vector<std::string>& args, Settings& s, std::string& error) {
  bool havePort = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    long long n = 0;
    if (word == "--listen" || word == "--page" || word == "--time-limit") {
      // An empty value (an unset shell variable) is none: it would give an address that
      // nobody can open, or the page found by default.
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = "Missing value after " + word;
        return false;
      }
      const std::string& value = args[++i];
      if (word == "--listen")
        s.listen = value;
      else if (word == "--page")
        s.page = value;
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
      error = "Wrong argument: '" + word + "' (serve DB [PORT] [--listen ADDR] [--page DIR] [--time-limit SECONDS])";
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

// Writes a line of the log in one piece: requests are answered on many threads at once,
// and a line written word by word would be broken up by the others' words.
void log_line(const std::string& line) { std::cerr << line + "\n"; }

// A word of a request as the log shows it: bytes that could break the line or play on a
// terminal (controls, spaces, "%", non-ASCII) as %XX, and "-" for an empty word.
std::string log_word(const std::string& word) {
  if (word.empty())
    return "-";
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : word)
    if (c <= ' ' || c == '%' || c >= 0x7F)
      out += {'%', Hex[c >> 4], Hex[c & 15]};
    else
      out += char(c);
  return out;
}

// The connections on which games' texts are being written. A stop shuts them, so that a
// client that reads slowly cannot keep the server from ending.
class Streams {
 public:
  // Registers a connection's socket (-1 when it is not known); false once stopping.
  bool add(int socket) {
    std::lock_guard<std::mutex> lock(mutex);
    if (socket >= 0 && !stopping)
      sockets.insert(socket);
    return !stopping;
  }
  void remove(int socket) {
    std::lock_guard<std::mutex> lock(mutex);
    sockets.erase(socket);
  }
  bool open() const { return !stopping; }
  void shut() {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    for (const int socket : sockets)
      ::shutdown(socket, SHUT_RDWR);
  }

 private:
  std::mutex mutex;
  std::set<int> sockets;
  std::atomic<bool> stopping{false};
};

// The mapped database and what answers queries on it.
class Explorer {
 public:
  // index: the database's index, or null (queries then replay every game).
  Explorer(const void* base, std::size_t bytes, std::shared_ptr<const Trovik::Index> gameIndex,
           QueryRunner& queries)
      : words(static_cast<const std::uint16_t*>(base)), size(bytes), index(std::move(gameIndex)),
        runner(queries) {
    // The games' text needs the index and the PGN file it names; queries do without.
    if (!index)
      noGames = size ? "the database has no index that fits it; run make again" : "";
    else if (!pgn.map(*index, noGames))
      std::cerr << "Cannot write games: " << noGames << std::endl;
  }

  // POST /api/games: the PGN text of the query's listed matches, streamed as it is
  // written; the scan ends when the client stops reading.
  void games(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    if (!noGames.empty()) {
      refuse(res, 503, "Cannot write games: " + noGames);
      return;
    }
    auto q = std::make_shared<Trovik::Data>();
    if (!compile(body, *q, res))
      return;
    if (!index) {  // an empty database has no games to write
      res.set_content("", "application/x-chess-pgn");
      return;
    }
    const int socket = connection_socket(req.remote_addr, req.remote_port, req.local_port);
    res.set_chunked_content_provider(
        "application/x-chess-pgn", [this, q, socket](std::size_t, httplib::DataSink& sink) {
          if (!streams.add(socket))
            return false;
          std::string error;
          const Trovik::TextSink toClient = [this, &sink](const char* bytes, std::size_t n) {
            return streams.open() && sink.write(bytes, n);
          };
          const bool whole = Trovik::write_games(*q, *index, pgn.bytes, pgn.size, runner.threads(),
                                                 toClient, error);
          streams.remove(socket);
          if (!whole) {
            if (!error.empty() && streams.open())
              log_line("Cannot write games: " + error);
            return false;  // the connection closes: the answer is not whole
          }
          sink.done();
          return true;
        });
  }

  // Ends the games' texts being written, now and later (the server is stopping).
  void stop_streams() { streams.shut(); }

  // POST /api/query: the answer document, or the refusal.
  void query(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    Trovik::Data q;
    if (!compile(body, q, res))
      return;
    const int socket = connection_socket(req.remote_addr, req.remote_port, req.local_port);
    std::string document;
    Trovik::ScanNotes notes;
    const Outcome outcome =
        runner.run(q, [socket] { return client_gone(socket); }, document, notes);
    if (!notes.warning.empty())
      log_line(notes.warning);
    if (outcome == Outcome::ANSWERED && !notes.error.empty())
      refuse(res, 400, "Invalid query: " + notes.error);
    else if (outcome == Outcome::ANSWERED)
      res.set_content(document + "\n", "application/json");
    else
      refuse(res, 503, outcome == Outcome::TIMED_OUT
                           ? "Query stopped: it ran longer than the server's limit of " +
                                 std::to_string(runner.time_limit() / 1000) + " s"
                           : "Query stopped: the server is stopping or the client has gone");
  }

  static void refuse(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
  }

 private:
  // Compiles a request's query document into q with the database attached; false after
  // answering 400 with the reason.
  bool compile(const std::string& text, Trovik::Data& q, httplib::Response& res) {
    std::string error = "missing query";
    Trovik::Warnings warnings;
    bool ok;
    {
      // Streak numbers are handed out process-wide by the compiler.
      std::lock_guard<std::mutex> lock(compileMutex);
      ok = !text.empty() && Trovik::compile(text, q, error, &warnings);
    }
    // Ignored keys and values, as the command line names them, in one header (JSON text,
    // ASCII only, so that no byte of the query can break the header).
    if (!warnings.empty()) {
      for (std::string& w : warnings)
        w = "Warning: " + w;
      res.set_header("X-Query-Warnings", nlohmann::json(warnings).dump(-1, ' ', true));
    }
    if (!ok) {
      refuse(res, 400, "Invalid query: " + error);
      return false;
    }
    q.baseAddress = words;
    q.dbSize = size / 2;
    if (!Trovik::use_index(q, index, error, runner.threads())) {
      refuse(res, 400, "Invalid query: " + error);
      return false;
    }
    return true;
  }

  const std::uint16_t* words;
  std::size_t size;
  std::shared_ptr<const Trovik::Index> index;
  QueryRunner& runner;
  std::mutex compileMutex;
  Streams streams;
  Trovik::PgnFile pgn;
  std::string noGames;  // why the games' text cannot be written, or empty
};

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
  MappedFile db;  // the database, mapped for as long as the server runs
  if (error.empty())
    error = map_file(settings.database.c_str(), db);
  if (error.empty())
    error = Trovik::not_a_database(settings.database, db.bytes(), db.size());
  if (!error.empty()) {
    std::cerr << error << std::endl;
    return false;
  }

  QueryRunner runner(Trovik::oneshot_threads(), QuerySlots, settings.timeLimit * 1000);
  std::string warning;
  const auto* words = reinterpret_cast<const std::uint16_t*>(db.bytes());
  Explorer explorer(db.bytes(), db.size(),
                    Trovik::open_index(settings.database, words, db.size() / 2, warning,
                                       runner.threads()),
                    runner);
  if (!warning.empty())
    std::cerr << warning << std::endl;
  httplib::Server http;
  http.set_payload_max_length(MaxBody);
  // Short waits for idle connections: a stop waits for them to end.
  http.set_keep_alive_timeout(1);
  http.set_read_timeout(3);
  // The handlers read the body themselves: the library would refuse a query posted as a
  // form (curl --data) over 8 KB, since it reads forms into fields of its own.
  using Handler = void (Explorer::*)(const httplib::Request&, const std::string&, httplib::Response&);
  const auto post = [&](const char* path, Handler handler) {
    http.Post(path, [&explorer, handler](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& content) {
      if (req.is_multipart_form_data()) {
        // The reader takes such a body only in parts; they are read past, so that the
        // connection can go on, and refused.
        if (content([](const httplib::MultipartFormData&) { return true; },
                    [](const char*, std::size_t) { return true; }))
          Explorer::refuse(res, 400, "Invalid query: the request's body is not a query document");
        return;
      }
      std::string body;
      if (content([&body](const char* bytes, std::size_t n) {
            body.append(bytes, n);
            return true;
          }))
        (explorer.*handler)(req, body, res);
    });
  };
  post("/api/query", &Explorer::query);
  post("/api/games", &Explorer::games);
  const std::string info = nlohmann::json{{"database", file_name(settings.database)},
                                          {"threads", runner.threads()},
                                          {"time limit (s)", settings.timeLimit},
                                          {"request limit (bytes)", MaxBody}}
                               .dump() + "\n";
  http.Get("/api/info", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(info, "application/json");
  });
  http.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    if (const PageFile* f = page.find(req.path))
      res.set_content(f->body, f->type.c_str());
    else
      Explorer::refuse(res, 404, "Not found: " + req.path);
  });
  // One line per request: client, method, path, status, answer bytes, milliseconds. A
  // request refused while its head was read (a bad request line) never reaches the routing
  // and took no time worth a figure: 0 ms.
  static thread_local TimePoint requestStart = 0;
  http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    log_line(log_word(req.remote_addr) + " " + log_word(req.method) + " " + log_word(req.path) + " " +
             std::to_string(res.status) + " " + std::to_string(res.body.size()) + " " +
             std::to_string(requestStart ? now() - requestStart : 0) + " ms");
    requestStart = 0;
  });

  // The library listens with room for 5 connections not yet accepted: in a burst of new
  // connections (each request of a client that does not keep its connection) the kernel
  // drops the others, whose clients then wait a second or get no answer at all. So the
  // socket is listened on again, with the system's largest queue, once it is bound.
  int listening = -1;
  http.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  const int port = settings.port ? (http.bind_to_port(settings.listen, settings.port)
                                        ? settings.port : -1)
                                 : http.bind_to_any_port(settings.listen);
  if (port < 0 || ::listen(listening, SOMAXCONN) != 0) {
    std::cerr << "Could not listen on " << settings.listen << " port " << settings.port
              << std::endl;
    return false;
  }
  if (::pipe(StopPipe) != 0) {
    std::cerr << "Could not create a pipe" << std::endl;
    return false;
  }
  // The stop signals act through the pipe while the server runs, as before afterwards;
  // from before the address is printed, since whoever reads it may send one at once.
  struct sigaction stopAction = {}, previousInt, previousTerm;
  stopAction.sa_handler = on_stop_signal;
  sigemptyset(&stopAction.sa_mask);
  std::signal(SIGPIPE, SIG_IGN);
  ::sigaction(SIGINT, &stopAction, &previousInt);
  ::sigaction(SIGTERM, &stopAction, &previousTerm);
  std::atomic<bool> ended{false};
  std::thread stopper([&] {
    char byte;
    while (::read(StopPipe[0], &byte, 1) < 0 && errno == EINTR) {}
    runner.stop();
    explorer.stop_streams();
    // A signal that came before the server began to listen is acted on once it does.
    while (!ended) {
      http.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::cout << "Serving " << settings.database << " at " << url_of(settings.listen, port)
            << std::endl;
  http.listen_after_bind();
  ended = true;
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
