// The HTTP API of "serve" as scripts meet it: answers equal to "trovik" on the same query,
// refusals with the same "Invalid query: ..." text, bounded requests, the page from memory,
// and concurrent requests that each get their own answer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>

#include <fstream>
#include <future>
#include <mutex>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "web/server_process.h"

namespace {

const std::string Data = std::string(VELTRANE_TEST_DATA) + "/database";
const std::string Page = std::string(VELTRANE_TEST_DATA) + "/../../web/page";
const std::string Fixture = Data + "/games.trovik";

// What "trovik" in the command loop gives for a one-line query on the folder's database:
// the document, or the refusal's message.
struct Expected {
  bool answered;
  std::string text;
  std::vector<std::string> warnings;  // "Warning: ..." texts, without "info string "
};

Expected trovik(const dbtest::Folder& f, const std::string& query) {
  const dbtest::Run r = dbtest::run_program(f, "", "trovik games.trovik " + query + "\nquit\n");
  Expected e{r.err.empty(), "", {}};
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line) && line != "end trovik";)  // the answer's end
    if (line.rfind("info string Warning: ", 0) == 0)
      e.warnings.push_back(line.substr(12));
    else
      e.text += line + "\n";
  e.text = without_timing(e.text);
  if (!e.answered) {
    const std::size_t at = r.err.find("Invalid query: ");
    e.text = at == std::string::npos ? r.err : r.err.substr(at);
  }
  return e;
}

std::vector<std::string> golden_queries() {
  std::ifstream in(Data + "/queries.txt");
  std::vector<std::string> queries;
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      queries.push_back(line);
  return queries;
}

// The warnings an answer carries in its header.
std::vector<std::string> warnings_of(const httplib::Response& r) {
  if (!r.has_header("X-Query-Warnings"))
    return {};
  return nlohmann::json::parse(r.get_header_value("X-Query-Warnings")).get<std::vector<std::string>>();
}

// A query that scans for a second or more on 12,000 copies of the golden file: some
// 700 KB of sub-FENs (fewer under the sanitizers, whose scans are many times slower).
std::string heavy_query() {
  const int fens = std::getenv("VELTRANE_SANITIZE") ? 2000 : 35000;
  std::string q = "{\"sub-fen\": [\"8/8/8/8/8/8/7P/8\"";
  for (int i = 0; i < fens; ++i)
    q += ", \"8/8/8/8/8/8/" + std::to_string(i % 6 + 1) + "P" + std::to_string(6 - i % 6) + "/8\"";
  return q + "]";
}

// One server for the suite, over a database (with its index) made from the golden PGN file.
class ServeApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = std::make_unique<dbtest::Folder>();
    folder->put("games.pgn", dbtest::read_file(Data + "/games.pgn"));
    made = dbtest::run_program(*folder, "make games.pgn").status == 0;
    database = folder->path + "/games.trovik";
    server = std::make_unique<ServerProcess>(std::vector<std::string>{database, "0"});
  }
  static void TearDownTestSuite() {
    server.reset();
    folder.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(made);
    ASSERT_NE(server->port(), 0) << server->error_output();
  }

  static httplib::Result post(const std::string& path, const std::string& body) {
    return server->client().Post(path.c_str(), body, "application/json");
  }

  static std::unique_ptr<dbtest::Folder> folder;
  static bool made;
  static std::string database;
  static std::unique_ptr<ServerProcess> server;
};

std::unique_ptr<dbtest::Folder> ServeApi::folder;
bool ServeApi::made = false;
std::string ServeApi::database;
std::unique_ptr<ServerProcess> ServeApi::server;

TEST_F(ServeApi, PrintsTheAddressToOpen) {
  EXPECT_EQ(server->first_line(),
            "Serving " + database + " at http://127.0.0.1:" + std::to_string(server->port()) + "/\n");
}

// Every query of the golden set, and refused ones, answered as the command line answers.
TEST_F(ServeApi, AnswersAsTrovikDoes) {
  std::vector<std::string> queries = golden_queries();
  queries.insert(queries.end(), {"{\"material\": \"KRKX\"}", "{\"stm\": 3}", "{\"pass\": tru",
                                 "{\"sub_fen\": \"8/8/8/8/8/8/8/8\", \"stm\": \"blak\", \"k\\r\\nX: 1\": 2}",
                                 "{\"player\": \"morphy\", \"next-moves\": true}", "{\"elo-min\": \"high\"}",
                                 "", std::string(100000, '[')});
  for (const std::string& q : queries) {
    SCOPED_TRACE(q.substr(0, 80));
    const Expected want = trovik(*folder, q);
    const httplib::Result r = post("/api/query", q);
    ASSERT_TRUE(r);
    EXPECT_EQ(warnings_of(*r), want.warnings);
    if (want.answered) {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
      EXPECT_EQ(without_timing(r->body), want.text);
    } else {
      EXPECT_EQ(r->status, 400);
      EXPECT_EQ(r->body, want.text);
    }
  }
}

// The games' text of every golden query, byte for byte what "games" writes.
TEST_F(ServeApi, GamesAsTheGamesCommandWritesThem) {
  std::vector<std::string> queries = golden_queries();
  queries.insert(queries.end(), {"{\"pass\": true, \"skip\": 3, \"limit\": 2}", "{\"stm\": 3}"});
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    const dbtest::Run want = dbtest::run_program(*folder, "games games.trovik " + dbtest::quoted(q));
    const httplib::Result r = post("/api/games", q);
    ASSERT_TRUE(r);
    if (want.status == 0) {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->get_header_value("Content-Type"), "application/x-chess-pgn");
      EXPECT_TRUE(r->body == want.out) << r->body;
    } else {
      EXPECT_EQ(r->status, 400);
      EXPECT_NE(want.err.find(r->body), std::string::npos) << r->body << want.err;
    }
  }
}

TEST_F(ServeApi, BoundsRequestsAndServesOnlyItsPage) {
  // The bound is the same for a query posted as a form (curl --data).
  struct Body { std::size_t bytes; const char* type; int status; };
  for (const Body& b : {Body{2 << 20, "application/json", 413}, Body{2 << 20, "application/x-www-form-urlencoded", 413},
                        Body{9000, "application/x-www-form-urlencoded", 200}, Body{9000, "application/json", 200}}) {
    const httplib::Result r = server->client().Post(
        "/api/query", "{\"pass\": true, \"limit\": 1, \"x\": \"" + std::string(b.bytes, 'a') + "\"}", b.type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, b.status) << b.bytes << " bytes of " << b.type;
  }
  const httplib::Result form = server->client().Post("/api/query", httplib::MultipartFormDataItems{{"q", "{\"pass\": true}", "", ""}});
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 400);
  EXPECT_EQ(form->body, "Invalid query: the request's body is not a query document\n");

  struct Case { const char* path; int status; };
  for (const Case& c : {Case{"/../CMakeLists.txt", 404}, Case{"/%2e%2e/%2e%2e/CMakeLists.txt", 404},
                        Case{"//etc/passwd", 404}, Case{"/js/../../CMakeLists.txt", 404},
                        Case{"/index.html", 200}, Case{"/", 200}}) {
    const httplib::Result r = server->client().Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
  }
}

TEST_F(ServeApi, ServesThePageAndItsLibrariesFromMemory) {
  struct Case { const char* path; const char* file; const char* type; };
  for (const Case& c : {Case{"/", "index.html", "text/html; charset=utf-8"},
                        Case{"/js/main.js", "js/main.js", "text/javascript; charset=utf-8"},
                        Case{"/vendor/chess.js", "vendor/chess.js", "text/javascript; charset=utf-8"},
                        Case{"/vendor/chessground.base.css", "vendor/chessground.base.css", "text/css; charset=utf-8"}}) {
    const httplib::Result r = server->client().Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_TRUE(r->body == dbtest::read_file(Page + "/" + c.file)) << c.path;
  }
  const httplib::Result info = server->client().Get("/api/info");
  ASSERT_TRUE(info);
  EXPECT_NE(info->body.find("\"database\":\"games.trovik\""), std::string::npos) << info->body;
  // The page counts each game once and offers the list's order where the database has an index.
  EXPECT_NE(info->body.find("\"index\":true"), std::string::npos) << info->body;
  EXPECT_NE(info->body.find("\"order\":true"), std::string::npos) << info->body;
}

// gzip data inflated; "" when it is not whole gzip data.
std::string gunzip(const std::string& data) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  std::string out, buffer(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = uInt(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.avail_in == 0 ? out : "";
}

// Page files and large answers go as gzip to a client that accepts it (as Accept-Encoding
// says, with its qualities); small answers, and clients that do not accept gzip, get the
// bytes as they are.
TEST(ServeCommand, CompressesWhereTheClientAcceptsItAndItPays) {
  const dbtest::Folder f;
  ASSERT_FALSE(made_copies(f, 20).empty());
  const ServerProcess server({f.path + "/games.trovik", "0", "--no-engine"});
  ASSERT_NE(server.port(), 0) << server.error_output();
  const std::string script = dbtest::read_file(Page + "/vendor/chessground.js");
  const std::string largeQuery = "{\"stm\": \"white\", \"headers\": true, \"limit\": 40}";
  const httplib::Result plain = server.client().Post("/api/query", largeQuery, "application/json");
  ASSERT_TRUE(plain);
  ASSERT_GT(plain->body.size(), 1400u);
  const httplib::Result info = server.client().Get("/api/info");
  ASSERT_TRUE(info);
  ASSERT_LT(info->body.size(), 1400u);
  struct Case { const char* accept; const char* path; bool gzipped; };
  for (const Case& c : {Case{"gzip, deflate, br", "/vendor/chessground.js", true},
                        Case{"", "/vendor/chessground.js", false},
                        Case{"br", "/vendor/chessground.js", false},
                        Case{"gzip;q=0", "/vendor/chessground.js", false},
                        Case{"GZIP ; Q=0.5", "/vendor/chessground.js", true},
                        Case{"*", "/vendor/chessground.js", true},
                        Case{"*, gzip;q=0.000", "/vendor/chessground.js", false},
                        Case{"identity;q=1, x-gzip", "/vendor/chessground.js", true},
                        Case{"gzip;q=2x", "/vendor/chessground.js", false},
                        Case{"gzip", "/api/query", true},
                        Case{"deflate", "/api/query", false},
                        Case{"gzip", "/api/info", false}}) {
    SCOPED_TRACE(std::string(c.accept) + " " + c.path);
    httplib::Client client = server.client();
    client.set_decompress(false);
    httplib::Headers headers;
    if (*c.accept)
      headers.emplace("Accept-Encoding", c.accept);
    const bool query = std::string(c.path) == "/api/query";
    const httplib::Result r = query ? client.Post(c.path, headers, largeQuery, "application/json")
                                    : client.Get(c.path, headers);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::string& expected = query ? plain->body : c.path == std::string("/api/info") ? info->body : script;
    if (c.gzipped) {
      EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
      EXPECT_LT(r->body.size(), expected.size());
      EXPECT_TRUE(without_timing(gunzip(r->body)) == without_timing(expected));
    } else {
      EXPECT_FALSE(r->has_header("Content-Encoding"));
      EXPECT_TRUE(without_timing(r->body) == without_timing(expected));
    }
    if (!query) {
      EXPECT_EQ(r->get_header_value("Vary"), c.path == std::string("/api/info") ? "" : "Accept-Encoding");
    }
  }
}

// Many clients at once, each with its own query (pages of one list, other keys): every
// answer is the one that query gets alone, and each request's log line stays whole.
TEST_F(ServeApi, ConcurrentRequestsEachGetTheirOwnAnswer) {
  std::vector<std::string> queries;
  for (int skip = 0; skip < 9; ++skip)
    queries.push_back("{\"pass\": true, \"skip\": " + std::to_string(skip) + ", \"limit\": 1}");
  for (const std::string& q : golden_queries())
    queries.push_back(q);
  std::vector<std::string> expected;
  for (const std::string& q : queries) {
    const httplib::Result r = post("/api/query", q);
    ASSERT_TRUE(r);
    expected.push_back(r->status == 200 ? without_timing(r->body) : r->body);
  }
  // Each client returns the first answer that was not the expected one ("" when all were).
  std::vector<std::future<std::string>> clients;
  for (std::size_t c = 0; c < 16; ++c)
    clients.push_back(std::async(std::launch::async, [&, c]() -> std::string {
      httplib::Client client = server->client();
      for (std::size_t i = 0; i < 3 * queries.size(); ++i) {
        const std::size_t k = (c * 7 + i) % queries.size();
        const httplib::Result r = client.Post("/api/query", queries[k], "application/json");
        if (!r)
          return queries[k] + ": no answer (" + httplib::to_string(r.error()) + ")";
        if ((r->status == 200 ? without_timing(r->body) : r->body) != expected[k])
          return queries[k] + ": status " + std::to_string(r->status) + ", " + r->body;
      }
      return "";
    }));
  for (auto& c : clients)
    EXPECT_EQ(c.get(), "") << server->error_output();
  std::istringstream log(server->error_output());
  const std::regex request("\\S+ \\S+ \\S+ [0-9]{3} [0-9]+ [0-9]+ ms");
  for (std::string line; std::getline(log, line);)
    EXPECT_TRUE(std::regex_match(line, request)) << line;
}

// The installed program finds its page under the prefix, wherever the prefix is.
TEST(ServeCommand, InstalledProgramServesItsInstalledPage) {
  const dbtest::Folder prefix;
  ASSERT_EQ(std::system((std::string(VELTRANE_CMAKE) + " --install " + dbtest::quoted(VELTRANE_BUILD_DIR) +
                         " --prefix " + dbtest::quoted(prefix.path) + " > /dev/null").c_str()), 0);
  ServerProcess s({Fixture, "0"}, prefix.path + "/" + VELTRANE_INSTALL_BINDIR + "/veltrane");
  ASSERT_NE(s.port(), 0) << s.error_output();
  const httplib::Result r = s.client().Get("/vendor/chessground.js");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->body == dbtest::read_file(Page + "/vendor/chessground.js"));
}

// Without an index the games' text cannot be written; queries are answered all the same.
TEST(ServeCommand, WithoutAnIndexRefusesOnlyTheGames) {
  const dbtest::Folder f;
  const std::string db = f.path + "/games.trovik";
  f.put("games.trovik", dbtest::read_file(Fixture));
  ServerProcess s({db, "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const httplib::Result games = s.client().Post("/api/games", "{\"pass\": true}", "application/json");
  ASSERT_TRUE(games);
  EXPECT_EQ(games->status, 503);
  EXPECT_EQ(games->body, "Cannot write games: the database has no index that fits it; run make again\n");
  EXPECT_NE(s.error_output().find("Warning: there is no index file " + db + ".idx; every game is replayed\n"), std::string::npos) << s.error_output();
  const httplib::Result query = s.client().Post("/api/query", "{\"pass\": true}", "application/json");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->status, 200);
  const httplib::Result info = s.client().Get("/api/info");  // the page then asks without "distinct"
  ASSERT_TRUE(info);
  EXPECT_NE(info->body.find("\"index\":false"), std::string::npos) << info->body;
}

// SIGINT and SIGTERM stop the server with status 0, also with a client connected.
TEST(ServeCommand, StopsCleanlyOnSignals) {
  for (int sig : {SIGINT, SIGTERM}) {
    ServerProcess s({Fixture, "0"});
    ASSERT_NE(s.port(), 0) << s.error_output();
    httplib::Client keepAlive = s.client();
    keepAlive.set_keep_alive(true);
    ASSERT_TRUE(keepAlive.Get("/api/info"));
    EXPECT_EQ(s.stop(sig), 0) << sig;
    EXPECT_NE(s.error_output().find("Server stopped\n"), std::string::npos) << s.error_output();
  }
}

// Also a signal sent the moment the address begins to come out, before any request:
// whoever reads it may stop the server at once. On one core the reader, woken by the
// address, runs before the server goes on.
TEST(ServeCommand, StopsCleanlyOnASignalRightAfterStarting) {
  cpu_set_t cores, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &cores)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct Restore {
    cpu_set_t& cores;
    ~Restore() { sched_setaffinity(0, sizeof cores, &cores); }
  } restore{cores};
  for (int round = 0; round < 20; ++round) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      execl(VELTRANE_BINARY, VELTRANE_BINARY, "serve", Fixture.c_str(), "0", nullptr);
      _exit(127);
    }
    close(out[1]);
    char first;
    const bool printed = read(out[0], &first, 1) == 1;
    kill(pid, round % 2 ? SIGINT : SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    ASSERT_TRUE(printed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "round " << round << ": status " << status;
  }
}

// A stop ends the games' text being written, also to a client that reads it slowly.
TEST(ServeCommand, StopEndsTheGamesBeingWritten) {
  const dbtest::Folder f;
  const std::string pgn = made_copies(f, 12000);  // 13 MB of text, more than the sockets hold
  ASSERT_FALSE(pgn.empty());
  ServerProcess s({f.path + "/games.trovik", "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string body = "{\"pass\": true}";
  RawClient slow(s.port(), "POST /api/games HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) + "\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body,
                 1024, std::chrono::milliseconds(10));
  for (int wait = 0; wait < 1000 && !slow.bytes(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(slow.bytes(), 0u);
  EXPECT_EQ(s.stop(SIGTERM), 0);  // ten seconds at most, where the reader needs minutes
  slow.hurry();  // what the system still holds of the text, then the end
  slow.join();
  EXPECT_LT(slow.bytes(), pgn.size());
  const std::string log = s.error_output();
  EXPECT_TRUE(std::regex_match(log, std::regex("127\\.0\\.0\\.1 POST /api/games 200 0 [0-9]+ ms\nServer stopped\n")))
      << log;
}

// One log line per request, whatever bytes its head holds; a head refused before it could
// be routed is logged with what was read of it.
TEST(ServeCommand, LogsEachRequestOnOneLine) {
  ServerProcess s({Fixture, "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  RawClient(s.port(), "GET /a%0Ab%20c%1B[2J HTTP/1.1\r\nHost: localhost:" + std::to_string(s.port()) +
                         "\r\nConnection: close\r\n\r\n").join();
  RawClient(s.port(), "GARBAGE\r\n\r\n").join();
  ASSERT_EQ(s.stop(SIGTERM), 0);
  const std::string log = s.error_output();
  EXPECT_TRUE(std::regex_match(log, std::regex("127\\.0\\.0\\.1 GET /a%0Ab%20c%1B\\[2J 404 [0-9]+ [0-9]+ ms\n"
                                               "- GARBAGE - 400 0 0 ms\n"
                                               "Server stopped\n")))
      << log;
}

TEST(ServeCommand, RefusesWhatItCannotServe) {
  struct Case { std::string args, message; };
  const std::string db = dbtest::quoted(Fixture);
  const dbtest::Folder f;
  for (const Case& c : std::vector<Case>{
           {"", "Missing database file name (serve DB [PORT])"},
           {db + " 70000", "Wrong argument: '70000'"},
           {db + " 0 --time-limit soon", "Wrong time limit: 'soon' (seconds, 1 to 86400)"},
           {db + " 0 --listen", "Missing value after --listen"},
           {db + " 0 --listen ''", "Missing value after --listen"},
           {db + " 0 --page ''", "Missing value after --page"},
           {db + " 0 --page /nonexistent-folder", "Cannot read the page folder /nonexistent-folder"},
           {db + " 0 --listen 256.1.1.1", "Could not listen on 256.1.1.1 port 0"},
           {"/nonexistent.trovik 0", "Could not mmap() /nonexistent.trovik"},
           {db + " 0 --engine-threads 0", "Wrong value of --engine-threads: '0' (threads, 1 to 128)"},
           {db + " 0 --engine-threads many", "Wrong value of --engine-threads: 'many' (threads, 1 to 128)"},
           {db + " 0 --engine-hash 0", "Wrong value of --engine-hash: '0' (megabytes, 1 to 1048576)"},
           {db + " 0 --analysis-time -1", "Wrong value of --analysis-time: '-1' (seconds, 0 to 86400; 0 for no limit)"},
           {db + " 0 --syzygy", "Missing value after --syzygy"},
           {db + " 0 --syzygy \"$(printf 'tb\\nquit')\"", "Wrong value of --syzygy: 'tb\nquit' (a path without line breaks)"},
           {db + " 0 --engine-hash ''", "Missing value after --engine-hash"}}) {
    const dbtest::Run r = dbtest::run_program(f, "serve " + c.args, "", "timeout 10");  // a watchdog
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// "serve" runs the server program beside the binary; a binary copied away alone says so.
TEST(ServeCommand, NeedsTheServerProgramBesideTheBinary) {
  const dbtest::Folder f;
  ASSERT_EQ(std::system(("cp " + dbtest::quoted(VELTRANE_BINARY) + " " + dbtest::quoted(f.path)).c_str()), 0);
  const std::string cmd = "cd " + dbtest::quoted(f.path) + " && ./veltrane serve " +
                          dbtest::quoted(Fixture) + " 0 > out 2> err";
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
  EXPECT_EQ(dbtest::read_file(f.path + "/out"), "");
  EXPECT_EQ(dbtest::read_file(f.path + "/err"), "Could not start the server " + f.path +
                                                     "/veltrane-serve: No such file or directory\n");
}

}  // namespace

// A second server on a port in use is refused, not given half of its requests.
TEST(ServeCommand, RefusesAPortInUse) {
  ServerProcess s({Fixture, "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const dbtest::Folder f;
  const dbtest::Run r = dbtest::run_program(f, "serve " + dbtest::quoted(Fixture) + " " + std::to_string(s.port()),
                                            "", "timeout 10");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Could not listen on 127.0.0.1 port " + std::to_string(s.port()) + ": Address already in use\n");
  EXPECT_EQ(r.out, "");
}

// What a request may make the server hold: its head, and its body after the transfer and
// content codings, each refused before more than the bound is held.
TEST(ServeCommand, BoundsWhatARequestMakesItHold) {
  ServerProcess s({Fixture, "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const int port = s.port();
  const std::string small = "{\"pass\": true, \"limit\": 1}";
  const std::string large = "{\"pass\": true, \"x\": \"" + std::string(3 << 20, 'a') + "\"}";
  std::string chunked;
  for (int i = 0; i < 40; ++i)
    chunked += "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  std::string manyLines, longLine = "X-Long: " + std::string(20000, 'a') + "\r\n";
  for (int i = 0; i < 200; ++i)
    manyLines += "X-" + std::to_string(i) + ": 1\r\n";
  struct Case { const char* what; std::string request; const char* status; };
  for (const Case& c : std::vector<Case>{
           {"a small query in gzip", post_of("/api/query", port, gzip(small), "Content-Encoding: gzip\r\n"), "HTTP/1.1 200 OK"},
           {"3 MB in 3 KB of gzip", post_of("/api/query", port, gzip(large), "Content-Encoding: gzip\r\n"), "HTTP/1.1 413 Payload Too Large"},
           {"broken gzip", post_of("/api/query", port, "not gzip", "Content-Encoding: gzip\r\n"), "HTTP/1.1 400 Bad Request"},
           {"an unknown coding", post_of("/api/query", port, small, "Content-Encoding: br\r\n"), "HTTP/1.1 415 Unsupported Media Type"},
           {"2.6 MB in chunks", head_of("POST", "/api/query", port, "Transfer-Encoding: chunked\r\n\r\n") + chunked + "0\r\n\r\n",
            "HTTP/1.1 413 Payload Too Large"},
           {"200 header lines", head_of("GET", "/api/info", port, manyLines + "\r\n"), "HTTP/1.1 431 Request Header Fields Too Large"},
           {"a 20 KB header line", head_of("GET", "/api/info", port, longLine + "\r\n"), "HTTP/1.1 431 Request Header Fields Too Large"},
           {"a head within the bounds", head_of("GET", "/api/info", port, "Connection: close\r\n\r\n"), "HTTP/1.1 200 OK"}}) {
    EXPECT_EQ(status_line(exchange(port, c.request)), c.status) << c.what;
  }
  const httplib::Result info = s.client().Get("/api/info");  // still serving
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
}

// Idle connections and ones that send their head a byte at a time cost no thread: a
// normal client is answered beside 500 of the one and 20 of the other.
TEST(ServeCommand, SlowAndIdleConnectionsShutNobodyOut) {
  ServerProcess s({Fixture, "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  std::vector<int> sockets;
  for (int i = 0; i < 520; ++i) {
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(s.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    sockets.push_back(c);
  }
  std::atomic<bool> done{false};
  std::thread slow([&] {  // the last 20 send "GET /" a byte every 200 ms
    for (std::size_t k = 0; k < 5 && !done; ++k) {
      for (std::size_t i = 500; i < sockets.size(); ++i)
        send(sockets[i], &"GET /"[k], 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  httplib::Client c = s.client();
  c.set_read_timeout(5, 0);  // a watchdog: the answer takes milliseconds
  for (int i = 0; i < 20; ++i) {
    const httplib::Result r = c.Post("/api/query", "{\"pass\": true, \"limit\": 1}", "application/json");
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status, 200);
  }
  done = true;
  slow.join();
  for (const int c2 : sockets)
    close(c2);
}

// Whom the server answers: its own address and port as Host (or a localhost name, on a
// loopback address), posts from its own page or an origin allowed, and each path's methods.
TEST(ServeCommand, AnswersOnlyItsOwnHostAndOrigins) {
  ServerProcess s({Fixture, "0", "--allow-origin", "http://friend.example:3000/"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string port = std::to_string(s.port());
  const std::string query = "{\"pass\": true, \"limit\": 1}";
  struct Case {
    std::string method, path, host, origin;
    const char* status;
    std::vector<std::string> fields;  // in the answer's head
  };
  for (const Case& c : std::vector<Case>{
           {"GET", "/api/info", "127.0.0.1:" + port, "", "HTTP/1.1 200 OK", {}},
           {"GET", "/api/info", "localhost:" + port, "", "HTTP/1.1 200 OK", {}},
           {"GET", "/api/info", "[::1]:" + port, "", "HTTP/1.1 200 OK", {}},
           {"GET", "/", "evil.example:" + port, "", "HTTP/1.1 421 Misdirected Request", {}},
           {"POST", "/api/query", "evil.example", "http://evil.example", "HTTP/1.1 421 Misdirected Request", {}},
           {"GET", "/api/info", "127.0.0.1:1", "", "HTTP/1.1 421 Misdirected Request", {}},
           {"GET", "/api/info", "", "", "HTTP/1.1 421 Misdirected Request", {}},
           {"POST", "/api/query", "127.0.0.1:" + port, "http://evil.example", "HTTP/1.1 403 Forbidden", {}},
           {"POST", "/api/query", "127.0.0.1:" + port, "http://127.0.0.1:1", "HTTP/1.1 403 Forbidden", {}},
           {"POST", "/api/query", "127.0.0.1:" + port, "null", "HTTP/1.1 403 Forbidden", {}},
           {"POST", "/api/query", "127.0.0.1:" + port, "http://localhost:" + port, "HTTP/1.1 200 OK", {}},
           {"POST", "/api/query", "127.0.0.1:" + port, "http://friend.example:3000", "HTTP/1.1 200 OK",
            {"Access-Control-Allow-Origin: http://friend.example:3000"}},
           {"OPTIONS", "/api/query", "127.0.0.1:" + port, "http://friend.example:3000", "HTTP/1.1 204 No Content",
            {"Allow: POST, OPTIONS", "Access-Control-Allow-Origin: http://friend.example:3000",
             "Access-Control-Allow-Methods: POST, OPTIONS", "Access-Control-Allow-Headers: Content-Type"}},
           {"OPTIONS", "/api/query", "127.0.0.1:" + port, "http://evil.example", "HTTP/1.1 204 No Content",
            {"Allow: POST, OPTIONS"}},
           {"OPTIONS", "/", "127.0.0.1:" + port, "", "HTTP/1.1 204 No Content", {"Allow: GET, HEAD, OPTIONS"}},
           {"GET", "/api/query", "127.0.0.1:" + port, "", "HTTP/1.1 405 Method Not Allowed", {"Allow: POST, OPTIONS"}},
           {"DELETE", "/api/games", "127.0.0.1:" + port, "", "HTTP/1.1 405 Method Not Allowed", {"Allow: POST, OPTIONS"}},
           {"POST", "/index.html", "127.0.0.1:" + port, "", "HTTP/1.1 405 Method Not Allowed", {"Allow: GET, HEAD, OPTIONS"}},
           {"POST", "/nothing", "127.0.0.1:" + port, "", "HTTP/1.1 404 Not Found", {}}}) {
    const std::string request = c.method + " " + c.path + " HTTP/1.1\r\n" +
                                (c.host.empty() ? "" : "Host: " + c.host + "\r\n") +
                                (c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n") +
                                "Content-Length: " + std::to_string(c.method == "POST" ? query.size() : 0) +
                                "\r\nConnection: close\r\n\r\n" + (c.method == "POST" ? query : "");
    const std::string answer = exchange(s.port(), request);
    const std::string what = c.method + " " + c.path + " Host " + c.host + " Origin " + c.origin;
    EXPECT_EQ(status_line(answer), c.status) << what;
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    for (const std::string& field : c.fields)
      EXPECT_NE(head.find("\r\n" + field + "\r\n"), std::string::npos) << what << ": " << field << "\n" << head;
    if (c.fields.size() < 2) {
      EXPECT_EQ(head.find("Access-Control-Allow-Methods"), std::string::npos) << what << "\n" << head;
    }
  }
}

// Answers clients can take: to a client that half-closed after its request; warnings
// about 20,000 ignored keys within a few kilobytes; refusals in valid UTF-8.
TEST(ServeCommand, AnswersEveryClientCanRead) {
  ServerProcess s({Fixture, "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  // An interim "102 Processing" may come first: it tells a half-closed client from one gone.
  const std::string answer = std::regex_replace(
      exchange(s.port(), post_of("/api/query", s.port(), "{\"pass\": true, \"limit\": 1}"), true),
      std::regex("^HTTP/1.1 102 Processing\r\n\r\n"), "");
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << answer;
  EXPECT_NE(answer.find("\"match count\": 1"), std::string::npos) << answer;

  std::string keys = "{\"pass\": true, \"limit\": 1";
  for (int i = 0; i < 20000; ++i)
    keys += ", \"unknown" + std::to_string(i) + "\": 1";
  const httplib::Result r = s.client().Post("/api/query", keys + "}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const std::string header = r->get_header_value("X-Query-Warnings");
  EXPECT_LE(header.size(), 4096u);
  const std::vector<std::string> warnings = warnings_of(*r);
  ASSERT_GT(warnings.size(), 2u);
  EXPECT_EQ(warnings.front().rfind("Warning: ", 0), 0u) << warnings.front();
  EXPECT_TRUE(std::regex_match(warnings.back(), std::regex("Warning: [0-9]+ more warnings not shown"))) << warnings.back();

  // A path of invalid UTF-8 (an 0xFF byte, a sequence cut short) echoed in a 404.
  const httplib::Result bad = s.client().Get("/a%FFb%C3");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 404);
  EXPECT_EQ(bad->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(bad->body, "Not found: /a\xEF\xBF\xBD" "b\xEF\xBF\xBD\n");
}

// Files cut short in place while served: the server stays up, says why, and serves again
// once they are whole or made anew.
TEST(ServeCommand, SurvivesItsFilesCutWhileServing) {
  const dbtest::Folder f;
  const std::string pgn = made_copies(f, 1000);
  ASSERT_FALSE(pgn.empty());
  const std::string db = f.path + "/games.trovik";
  const std::string whole = dbtest::read_file(db);
  ServerProcess s({db, "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string query = "{\"pass\": true, \"limit\": 1}";
  const auto ask = [&](const char* path, const std::string& body) {
    httplib::Result r = s.client().Post(path, body, "application/json");
    return r ? std::to_string(r->status) + " " + (r->status == 200 ? "" : r->body) : "no answer";
  };
  ASSERT_EQ(ask("/api/query", query), "200 ");

  ASSERT_EQ(truncate(db.c_str(), off_t(whole.size() / 2)), 0);
  const std::string cut = "503 Cannot read the database: " + db + " was cut short while served (" +
                          std::to_string(whole.size() / 2) + " of " + std::to_string(whole.size()) +
                          " bytes); it is served again once it is whole or made anew\n";
  const std::string everyGame = "{\"pass\": true, \"limit\": 100000}";  // reads past the cut
  EXPECT_EQ(ask("/api/query", everyGame), cut);
  EXPECT_EQ(ask("/api/games", query), cut);
  f.put("games.trovik", whole);  // written again in place
  EXPECT_EQ(ask("/api/query", query), "200 ");

  const std::string pgnPath = f.path + "/games.pgn";
  ASSERT_EQ(truncate(pgnPath.c_str(), off_t(pgn.size() / 2)), 0);
  const std::string noGames = "503 Cannot write games: the PGN file " + pgnPath + " has changed since make read it (" +
                              std::to_string(pgn.size()) + " bytes then, " + std::to_string(pgn.size() / 2) +
                              " now): run make again\n";
  EXPECT_EQ(ask("/api/games", query), noGames);
  EXPECT_EQ(ask("/api/games", query), noGames);
  EXPECT_EQ(ask("/api/query", query), "200 ");  // queries need no PGN file

  f.put("games.pgn", pgn);
  ASSERT_EQ(dbtest::run_program(f, "make games.pgn").status, 0);  // replaced anew
  EXPECT_EQ(ask("/api/games", query), "200 ");
  EXPECT_EQ(ask("/api/query", query), "200 ");
  EXPECT_EQ(s.stop(SIGTERM), 0) << s.error_output();
}

// A database cut short under a query that is reading it: the query is refused with the
// reason, the server stays up and serves the file again once it is whole.
TEST(ServeCommand, SurvivesACutUnderARunningQuery) {
  const dbtest::Folder f;
  ASSERT_FALSE(made_copies(f, 12000).empty());
  const std::string db = f.path + "/games.trovik";
  const std::string whole = dbtest::read_file(db);
  ServerProcess s({db, "0"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string heavy = heavy_query() + "}";
  auto answer = std::async(std::launch::async, [&] { return exchange(s.port(), post_of("/api/query", s.port(), heavy), false, "127.0.0.1", 60); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the scan
  ASSERT_EQ(truncate(db.c_str(), off_t(whole.size() / 2)), 0);
  const std::string got = answer.get();
  EXPECT_EQ(status_line(got), "HTTP/1.1 503 Service Unavailable") << got.substr(0, 300);
  EXPECT_NE(got.find("\r\n\r\nQuery stopped: " + db + " was cut short while it was read\n"), std::string::npos)
      << got.substr(0, 300);
  f.put("games.trovik", whole);
  const httplib::Result r = s.client().Post("/api/query", "{\"pass\": true, \"limit\": 1}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(s.stop(SIGTERM), 0) << s.error_output();
}

// Heavy queries queued before a light one keep it waiting a quarter of a second each at
// most and do not slow it once it runs: it is answered before any of them, whether they
// come from other clients (told apart by their addresses) or from the light query's own
// (everyone on the machine itself is 127.0.0.1).
TEST(ServeCommand, HeavyQueriesKeepNobodysLightQueryWaiting) {
  const dbtest::Folder f;
  ASSERT_FALSE(made_copies(f, 12000).empty());
  // The time limit ends what a slow build (a sanitizer's) would scan for minutes.
  ServerProcess s({f.path + "/games.trovik", "0", "--time-limit", "10"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string heavy = heavy_query() + ", \"next-moves\": true";
  struct Case {
    std::vector<const char*> heavyFrom;
    const char* lightFrom;
  };
  const Case cases[] = {
      {{"127.0.0.2", "127.0.0.2"}, "127.0.0.1"},
      {{"127.0.0.1", "127.0.0.1"}, "127.0.0.1"},
      {{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}, "127.0.0.1"},
  };
  int skip = 0;  // each heavy query its own: the same one would share a run
  for (const Case& c : cases) {
    std::atomic<int> answered{0};
    const auto ask = [&](const std::string& body, const char* from) {
      // A heavy query scans for a second or two: a minute's watchdog.
      const std::string answer = exchange(s.port(), post_of("/api/query", s.port(), body), false, from, 60);
      const int place = answered++;
      return std::make_pair(place, status_line(answer));
    };
    std::vector<std::future<std::pair<int, std::string>>> heavies;
    for (const char* from : c.heavyFrom)
      heavies.push_back(std::async(std::launch::async, ask, heavy + ", \"skip\": " + std::to_string(skip++) + "}", from));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // for them to be queued first
    const auto light = ask("{\"pass\": true, \"limit\": 1}", c.lightFrom);
    EXPECT_EQ(light, std::make_pair(0, std::string("HTTP/1.1 200 OK")))
        << c.heavyFrom.size() << " heavy queries from " << c.heavyFrom[0] << ", the light one from " << c.lightFrom;
    for (auto& h : heavies) {
      const std::string status = h.get().second;
      EXPECT_TRUE(status == "HTTP/1.1 200 OK" || status == "HTTP/1.1 503 Service Unavailable") << status;
    }
  }
}

// However many heavy queries come, places keep coming free for a newcomer: beyond 16 long
// runs at once, a run is stopped as it turns long, so the light query is answered before
// every heavy one but those so stopped.
TEST(ServeCommand, ACrowdOfHeavyQueriesLeavesAPlaceForANewcomer) {
  const dbtest::Folder f;
  ASSERT_FALSE(made_copies(f, 12000).empty());
  ServerProcess s({f.path + "/games.trovik", "0", "--time-limit", "10"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string heavy = heavy_query() + ", \"next-moves\": true";
  const std::string crowded = "\r\n\r\nQuery stopped: the server runs as many long queries as it takes; try again later\n";
  std::mutex m;
  std::vector<std::string> answers;  // in the order they came
  const auto ask = [&](const std::string& body, const std::string& from) {
    const std::string answer = exchange(s.port(), post_of("/api/query", s.port(), body), false, from.c_str(), 60);
    std::lock_guard<std::mutex> lock(m);
    answers.push_back(from + " " + status_line(answer) + (answer.find(crowded) != std::string::npos ? " crowded" : ""));
  };
  std::vector<std::future<void>> heavies;
  for (int i = 0; i < 24; ++i)
    heavies.push_back(std::async(std::launch::async, ask, heavy + ", \"skip\": " + std::to_string(i) + "}",
                                 "127.0.0." + std::to_string(i + 2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // for them to be queued first
  ask("{\"pass\": true, \"limit\": 1}", "127.0.0.1");
  for (auto& h : heavies)
    h.get();
  std::size_t light = 0;
  while (light < answers.size() && answers[light].rfind("127.0.0.1 ", 0) != 0)
    ++light;
  ASSERT_LT(light, answers.size());
  EXPECT_EQ(answers[light], "127.0.0.1 HTTP/1.1 200 OK");
  for (std::size_t i = 0; i < light; ++i)
    EXPECT_NE(answers[i].find(" 503 Service Unavailable crowded"), std::string::npos) << answers[i];
  for (const std::string& a : answers)
    EXPECT_TRUE(a.find(" 200 OK") != std::string::npos || a.find(" 503 ") != std::string::npos) << a;
}
