// "serve" against clients that do not play by the rules: requests framed to smuggle or to
// make the server hold more than a request may, and what the server must answer them. The
// server stays up through each and answers a normal request afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "web/server_process.h"

namespace {

const std::string Fixture = std::string(VELTRANE_TEST_DATA) + "/database/games.trovik";
const std::string Query = "{\"pass\": true, \"limit\": 1}";
// Its answer, without the timing lines.
const std::string Answer = "{\n    \"moves\": 0,\n    \"match count\": 1,\n    \"matches\":\n    [\n        { \"ofs\": 0, \"ply\": [0] }\n    ]\n}\n";

// A chunked POST of the query, then what follows the last chunk's size ("0").
std::string chunked_post(int port, const std::string& chunks, const std::string& end) {
  return head_of("POST", "/api/query", port, "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n") + chunks +
         "0" + end;
}

std::string chunk(const std::string& data, const std::string& extension = "") {
  static const char Hex[] = "0123456789abcdef";
  std::string size;
  for (std::size_t n = data.size(); n > 0; n /= 16)
    size.insert(size.begin(), Hex[n % 16]);
  return size + extension + "\r\n" + data + "\r\n";
}

// The head of an answer, each field line ending in "\r\n".
std::string head_part(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n") + 2); }

// An answer's status line and body.
std::string status_and_body(const std::string& answer) {
  const std::size_t body = answer.find("\r\n\r\n");
  return status_line(answer) + "\n" + (body == std::string::npos ? "" : answer.substr(body + 4));
}

// Connections to the server from the local address `from`, opened and left idle (with
// small receive buffers: what they are sent and do not read soon holds the server up).
std::vector<int> idle_connections(int port, const char* from, int count) {
  std::vector<int> sockets;
  for (int i = 0; i < count; ++i) {
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (c < 0 || bind(c, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      if (c >= 0)
        close(c);
      break;
    }
    sockets.push_back(c);
  }
  return sockets;
}

// The processor time a process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)  // fields 14 and 15: user and system time
    if (i == 14)
      utime = std::stol(field);
    else if (i == 15)
      stime = std::stol(field);
  return utime + stime;
}

void expect_still_serving(const ServerProcess& s) {
  const httplib::Result info = s.client().Get("/api/info");
  ASSERT_TRUE(info) << s.error_output();
  EXPECT_EQ(info->status, 200);
}

}  // namespace

// A chunk's size line and the trailer fields are held like a head and bounded like one;
// chunks that are not chunks are refused, not dropped without a word.
TEST(ServeHostileClients, BoundsChunkLinesAndTrailersLikeAHead) {
  ServerProcess s({Fixture, "0", "--no-engine"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const int port = s.port();
  struct Case { const char* what; std::string request; const char* status; };
  for (const Case& c : std::vector<Case>{
           {"a trailer field", chunked_post(port, chunk(Query), "\r\nX-Note: seen\r\n\r\n"), "HTTP/1.1 200 OK"},
           {"a chunk extension of 1 MB", chunked_post(port, chunk(Query, ";x=" + std::string(1 << 20, 'a')), "\r\n\r\n"),
            "HTTP/1.1 431 Request Header Fields Too Large"},
           {"a trailer field of 70 KB", chunked_post(port, chunk(Query), "\r\nX-Note: " + std::string(70000, 'a') + "\r\n\r\n"),
            "HTTP/1.1 431 Request Header Fields Too Large"},
           {"a chunk size past 64 bits", chunked_post(port, "1ffffffffffffffff1a\r\n" + Query + "\r\n", "\r\n\r\n"),
            "HTTP/1.1 400 Bad Request"},
           {"a chunk size that is not hex", chunked_post(port, "zz\r\n" + Query + "\r\n", "\r\n\r\n"),
            "HTTP/1.1 400 Bad Request"}}) {
    EXPECT_EQ(status_line(exchange(port, c.request)), c.status) << c.what;
    expect_still_serving(s);
  }
}

// What the server cannot read as the client meant it is refused with the reason: a
// transfer coding it cannot undo (the body would be taken as it came, or as the next
// request), a second Host or Origin (the checks would see the first only), and a content
// coding's name echoed in valid UTF-8; gzip data read to its end, every member of it.
TEST(ServeHostileClients, RefusesRequestsItWouldReadOtherwiseThanMeant) {
  ServerProcess s({Fixture, "0", "--no-engine"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const int port = s.port();
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  struct Case { const char* what; std::string request, answer; };
  for (const Case& c : std::vector<Case>{
           {"gzip, then chunked",
            head_of("POST", "/api/query", port, "Transfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n") +
                chunk(Query) + "0\r\n\r\n",
            "HTTP/1.1 501 Not Implemented\nUnsupported transfer coding: gzip, chunked (chunked or none)\n"},
           {"gzip alone", head_of("POST", "/api/query", port, "Transfer-Encoding: gzip\r\nConnection: close\r\n\r\n") + Query,
            "HTTP/1.1 501 Not Implemented\nUnsupported transfer coding: gzip (chunked or none)\n"},
           {"two Hosts", head_of("GET", "/api/info", port, "Host: evil.example\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\nBad request: more than one Host field\n"},
           {"two Origins", post_of("/api/query", port, Query, "Origin: " + self + "\r\nOrigin: http://evil.example\r\n"),
            "HTTP/1.1 400 Bad Request\nBad request: more than one Origin field\n"},
           {"a coding's name in Latin-1", post_of("/api/query", port, Query, "Content-Encoding: \xFF\xFE\r\n"),
            "HTTP/1.1 415 Unsupported Media Type\nUnsupported content coding: \xEF\xBF\xBD\xEF\xBF\xBD (gzip, deflate or none)\n"},
           {"two gzip members", post_of("/api/query", port, gzip(Query.substr(0, 10)) + gzip(Query.substr(10)), "Content-Encoding: gzip\r\n"),
            "HTTP/1.1 200 OK\n" + Answer},
           {"gzip, then other bytes", post_of("/api/query", port, gzip(Query) + "garbage", "Content-Encoding: gzip\r\n"),
            "HTTP/1.1 400 Bad Request\nInvalid query: the request's body is not valid gzip data\n"}}) {
    EXPECT_EQ(without_timing(status_and_body(exchange(port, c.request))), c.answer) << c.what;
  }
  expect_still_serving(s);
}

// A page of another site may not take the engine (its analysis would replace the one the
// user's page shows) nor post, also when the browser sends no Origin but says where the
// request comes from (Sec-Fetch-Site, as for an image's address).
TEST(ServeHostileClients, APageOfAnotherSiteCannotTakeTheEngine) {
  ServerProcess s({Fixture, "0", "--analysis-time", "1", "--allow-origin", "http://friend.example:3000"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const int port = s.port();
  const std::string start = "/api/analysis?fen=rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR+w+KQkq+-+0+1";
  const std::string mated = "/api/analysis?fen=7k/6Q1/6K1/8/8/8/8/8+b+-+-+0+1";  // answered without the engine
  const std::string ended = "HTTP/1.1 200 OK\n34\r\nevent: bestmove\ndata: {\"bestmove\":null,\"san\":null}\n\n\r\n0\r\n\r\n";
  struct Case { const char* what; std::string request, answer; };
  for (const Case& c : std::vector<Case>{
           {"another origin", head_of("GET", start, port, "Origin: http://evil.example\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 403 Forbidden\nForbidden: a page at http://evil.example may not start an analysis on this server "
            "(serve --allow-origin http://evil.example allows it)\n"},
           {"another site, no origin", head_of("GET", start, port, "Sec-Fetch-Site: cross-site\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 403 Forbidden\nForbidden: a page of another site may not start an analysis on this server\n"},
           {"a post from another site, no origin", post_of("/api/query", port, Query, "Sec-Fetch-Site: cross-site\r\n"),
            "HTTP/1.1 403 Forbidden\nForbidden: a page of another site may not post to this server\n"},
           {"the page itself", head_of("GET", mated, port, "Sec-Fetch-Site: same-origin\r\nConnection: close\r\n\r\n"), ended},
           {"an origin allowed", head_of("GET", mated, port, "Origin: http://friend.example:3000\r\nSec-Fetch-Site: cross-site\r\n"
                                                             "Connection: close\r\n\r\n"), ended}}) {
    EXPECT_EQ(status_and_body(exchange(port, c.request)), c.answer) << c.what;
    const httplib::Result info = s.client().Get("/api/info");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->body.find("\"engine\":\"searching\""), std::string::npos) << c.what << ": " << info->body;
  }
}

// Every answer, the page's, the API's, a refusal or a stream, tells the browser not to
// guess a type from the bytes, and lets the page load its own files only and no page
// frame it: a game's text shown in the page can run no script.
TEST(ServeHostileClients, EveryAnswerKeepsThePageToItsOwnFiles) {
  ServerProcess s({Fixture, "0", "--no-engine"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const int port = s.port();
  const std::string fields =
      "\r\nX-Content-Type-Options: nosniff\r\nContent-Security-Policy: default-src 'self'; script-src 'self'; "
      "style-src 'self'; img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
      "form-action 'self'; frame-ancestors 'none'\r\n";
  for (const std::string& request : std::vector<std::string>{head_of("GET", "/", port, "Connection: close\r\n\r\n"),
                                     head_of("GET", "/js/main.js", port, "Connection: close\r\n\r\n"),
                                     head_of("GET", "/api/info", port, "Connection: close\r\n\r\n"),
                                     head_of("GET", "/nothing", port, "Connection: close\r\n\r\n"),
                                     post_of("/api/query", port, Query), post_of("/api/games", port, Query),
                                     "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n"}) {
    const std::string head = head_part(exchange(port, request));
    EXPECT_NE(head.find(fields), std::string::npos) << request << "\n" << head;
  }
}

// One address cannot take every connection: with 4,096 of its own open, another client is
// still answered at once.
TEST(ServeHostileClients, OneAddressCannotTakeEveryConnection) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 4200)
    GTEST_SKIP() << "4,200 open files are needed; the limit is " << files.rlim_cur;
  ServerProcess s({Fixture, "0", "--no-engine"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::vector<int> crowd = idle_connections(s.port(), "127.0.0.2", 4096);
  ASSERT_EQ(crowd.size(), 4096u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all taken or closed
  EXPECT_EQ(status_line(exchange(s.port(), head_of("GET", "/api/info", s.port(), "Connection: close\r\n\r\n"))),
            "HTTP/1.1 200 OK");
  for (const int c : crowd)
    close(c);
}

// Out of files for sockets (a low limit of open files), the server leaves the connections
// waiting until a file is free instead of trying again and again on every core, and
// answers once the crowd has gone.
TEST(ServeHostileClients, OutOfFilesItWaitsWithoutSpinning) {
  if (std::getenv("VELTRANE_SANITIZE"))  // their checks need files of their own, which are none left
    GTEST_SKIP() << "the sanitizers cannot check a program out of files";
  const dbtest::Folder f;
  const std::string wrapper = f.path + "/few-files";
  f.put("few-files", "#!/bin/sh\nulimit -n 100\nexec " + dbtest::quoted(VELTRANE_BINARY) + " \"$@\"\n");
  ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
  ServerProcess s({Fixture, "0", "--no-engine"}, wrapper);
  ASSERT_NE(s.port(), 0) << s.error_output();
  std::vector<int> crowd = idle_connections(s.port(), "127.0.0.2", 150);
  ASSERT_EQ(crowd.size(), 150u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long before = cpu_ticks(s.process_id());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(cpu_ticks(s.process_id()) - before, sysconf(_SC_CLK_TCK) / 5) << "ticks in 1 s";
  for (const int c : crowd)
    close(c);
  // The crowd's connections end as the server reads their ends: a few seconds' watchdog.
  std::string status;
  for (int i = 0; i < 50 && status != "HTTP/1.1 200 OK"; ++i) {
    status = status_line(exchange(s.port(), head_of("GET", "/api/info", s.port(), "Connection: close\r\n\r\n")));
    if (status != "HTTP/1.1 200 OK")
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

// Clients that ask for every game and read nothing hold the games' writers for as long
// as they like; one address holds two of them, so another client's games still come.
TEST(ServeHostileClients, ClientsThatDoNotReadHoldTheirOwnWritersOnly) {
  const dbtest::Folder f;
  ASSERT_FALSE(made_copies(f, 12000).empty());  // 13 MB of text, more than the sockets hold
  ServerProcess s({f.path + "/games.trovik", "0", "--no-engine"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string everyGame = "{\"pass\": true, \"limit\": 100000}";
  std::vector<int> stalled = idle_connections(s.port(), "127.0.0.2", 8);
  ASSERT_EQ(stalled.size(), 8u);
  std::vector<std::string> statuses;
  for (const int c : stalled) {
    const std::string request = post_of("/api/games", s.port(), everyGame);
    ASSERT_EQ(send(c, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    char head[200];
    const ssize_t n = recv(c, head, sizeof head, 0);  // the status line, then no more reading
    statuses.push_back(status_line(std::string(head, std::size_t(std::max<ssize_t>(n, 0)))));
  }
  EXPECT_EQ(statuses[0], "HTTP/1.1 200 OK");
  EXPECT_EQ(statuses[1], "HTTP/1.1 200 OK");
  EXPECT_EQ(statuses[2], "HTTP/1.1 503 Service Unavailable");
  const std::string refused = exchange(s.port(), post_of("/api/games", s.port(), everyGame), false, "127.0.0.2");
  EXPECT_EQ(status_and_body(refused), "HTTP/1.1 503 Service Unavailable\nCannot write games: 2 texts are being "
                                      "written for 127.0.0.2; try again later\n");
  const std::string other = exchange(s.port(), post_of("/api/games", s.port(), Query));
  EXPECT_EQ(status_line(other), "HTTP/1.1 200 OK");
  EXPECT_NE(other.find("[Event "), std::string::npos) << other.substr(0, 300);
  for (const int c : stalled)
    close(c);
}

// Clients that ask for a large answer and do not read it make the server hold it until
// the write's deadline: one address's answers not read yet are bounded (one of any size,
// more while they come to 64 MB), the next ones refused, and another client is answered.
TEST(ServeHostileClients, AnswersNotReadAreBoundedForEachAddress) {
  const dbtest::Folder f;
  ASSERT_FALSE(made_copies(f, 12000).empty());
  ServerProcess s({f.path + "/games.trovik", "0", "--no-engine"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  const std::string everyGame = "{\"pass\": true, \"limit\": 100000, \"headers\": true}";  // some 5 MB
  std::vector<int> stalled = idle_connections(s.port(), "127.0.0.2", 30);
  ASSERT_EQ(stalled.size(), 30u);
  for (const int c : stalled) {
    const std::string request = post_of("/api/query", s.port(), everyGame);
    ASSERT_EQ(send(c, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  }
  std::string last;
  for (const int c : stalled) {
    char start[2000];
    const ssize_t n = recv(c, start, sizeof start, 0);  // the head, then no more reading
    last = status_and_body(std::string(start, std::size_t(std::max<ssize_t>(n, 0))));
  }
  EXPECT_EQ(last, "HTTP/1.1 503 Service Unavailable\nCannot send the answer: the answers to 127.0.0.2 not read yet "
                  "would be over 64 MB; try again later\n");
  EXPECT_EQ(without_timing(status_and_body(exchange(s.port(), post_of("/api/query", s.port(), Query)))),
            "HTTP/1.1 200 OK\n" + Answer);
  for (const int c : stalled)
    close(c);
  EXPECT_EQ(without_timing(status_and_body(exchange(s.port(), post_of("/api/query", s.port(), Query), false, "127.0.0.2"))),
            "HTTP/1.1 200 OK\n" + Answer);
}

// Queries wait compiled, some ten times the size of their text, and one address may open
// a thousand connections: its queries waiting or running may come to 8 MB of text (one
// larger alone passes); a further one is refused at once.
TEST(ServeHostileClients, QueriesWaitingAreBoundedForEachAddress) {
  const dbtest::Folder f;
  ASSERT_FALSE(made_copies(f, 12000).empty());
  ServerProcess s({f.path + "/games.trovik", "0", "--no-engine"});
  ASSERT_NE(s.port(), 0) << s.error_output();
  // Under the sanitizers, whose compiles are many times slower, fewer sub-FENs (still a
  // scan of seconds) and a text key the query ignores make up the size.
  const int count = std::getenv("VELTRANE_SANITIZE") ? 2000 : 35000;
  std::string fens = "\"8/8/8/8/8/8/7P/8\"";
  for (int i = 0; i < count; ++i)
    fens += ", \"8/8/8/8/8/8/" + std::to_string(i % 6 + 1) + "P" + std::to_string(6 - i % 6) + "/8\"";
  if (count < 35000)
    fens += "], \"note\": \"" + std::string(std::size_t(35000 - count) * 21, 'x') + "\", \"x\": [0";
  std::vector<int> crowd = idle_connections(s.port(), "127.0.0.2", 12);
  ASSERT_EQ(crowd.size(), 12u);
  std::vector<pollfd> waiting;
  for (std::size_t i = 0; i < crowd.size(); ++i) {  // 735 KB each, all different: 11 fit in 8 MB
    const std::string request =
        post_of("/api/query", s.port(), "{\"sub-fen\": [" + fens + "], \"skip\": " + std::to_string(10 + i) + "}");
    ASSERT_EQ(send(crowd[i], request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    waiting.push_back({crowd[i], POLLIN, 0});
  }
  // The first answer is the refusal: the others scan for seconds (a minute's watchdog).
  ASSERT_GT(poll(waiting.data(), waiting.size(), 60000), 0);
  std::string first;
  for (const pollfd& p : waiting)
    if (p.revents & POLLIN) {
      char bytes[4096];
      for (ssize_t n; (n = recv(p.fd, bytes, sizeof bytes, 0)) > 0;)
        first.append(bytes, std::size_t(n));
      break;
    }
  EXPECT_EQ(status_and_body(first), "HTTP/1.1 503 Service Unavailable\nQuery refused: the queries of 127.0.0.2 "
                                    "waiting or running come to 8 MB; try again later\n");
  for (const int c : crowd)
    close(c);
}
