// The HTTP layer of the web server: one event loop on a few threads holds every connection,
// so an idle or slow client costs a socket and a few kilobytes, never a thread. Each
// request is bounded before it is held (its head's size and line count, its body after
// the transfer coding and any content coding) and each connection has deadlines (a head
// within a few seconds, a body soon after it, every write). A request is handed to the
// routes as an Exchange, answered once from any thread, whole or as a stream of pieces.
// One line per request goes to standard error: client, method, path, status, answer
// bytes, milliseconds.
#ifndef VELTRANE_SERVER_HTTP_SERVER_H
#define VELTRANE_SERVER_HTTP_SERVER_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Server {

// A request as the routes see it: the path percent-decoded, without its query string;
// the query string as it came (server/url_text.h reads its values).
struct Request {
  std::string method, path, query, body;
  std::string host, origin, type;  // the Host, Origin, Content-Type headers ("" when absent)
  std::string fetchSite;           // Sec-Fetch-Site: whose page a browser's request comes from
  std::string peer;          // the client's address, "127.0.0.1" or "::1"
  bool http11 = true;
  bool gzip = false;         // the client accepts gzip answers (Accept-Encoding)
};

// A whole answer, or the head of a stream (its body then empty). A whole answer of
// GzipFrom bytes or more goes as gzip data to a client that accepts it, unless it names
// its own Content-Encoding.
struct Answer {
  int status = 200;
  std::string type;  // Content-Type; none when empty
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further fields, in order
};

// One request and its answer. Every member may be called from any thread.
class Exchange {
 public:
  virtual ~Exchange() = default;
  virtual const Request& request() const = 0;
  // Sends the answer (the first call only).
  virtual void answer(Answer a) = 0;
  // A stream: the head (sent with chunked transfer coding), pieces, then the end. write
  // waits while the client is far behind; false once it has gone or the server stops.
  // An end that is not whole closes the connection, so the client sees the cut.
  virtual void begin_stream(Answer head) = 0;
  virtual bool write(const char* bytes, std::size_t n) = 0;
  virtual void end_stream(bool whole) = 0;
  // True when the client has closed or reset its end and waits for no answer.
  virtual bool gone() = 0;
};

// Writes a line of the log in one piece (requests are answered on many threads at once).
void log_line(const std::string& line);

using Handler = std::function<void(const std::shared_ptr<Exchange>&)>;

// What a request may make the server hold, and how long a connection may take.
struct Limits {
  std::size_t headBytes = 16 << 10;  // the request line and header lines; also a chunk's size
                                     // line with its extensions, and the trailer fields
  std::size_t headLines = 100;       // header lines
  std::size_t bodyBytes = 1 << 20;   // the body once decoded
  std::size_t connections = 4096;    // open at once; more are closed at once
  std::size_t connectionsPerClient = 1024;  // of one address: it cannot take them all
  std::size_t unreadBytes = 64 << 20;  // whole answers one address has not read yet, beside one
  int headSeconds = 5;               // the first request's head, from the connection's start
  int keepAliveSeconds = 1;          // a kept connection's next head, after an answer
  int bodySeconds = 10;              // the body, after its head
  int writeSeconds = 30;             // each write
  int keepAliveRequests = 5;         // requests on one connection
};

class HttpServer {
 public:
  HttpServer(const Limits& limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens (an address in use by another server is refused, never shared);
  // port 0 takes a free one. The port listened on, or -1 with the reason in error.
  int listen(const std::string& address, int port, std::string& error);
  // Serves on `threads` threads until stop(); handler gets every routed request.
  void run(std::size_t threads, Handler handler);
  // Closes the listening socket and every connection; run() then returns.
  void stop();

  struct State;  // the implementation's

 private:
  std::unique_ptr<State> state;
};

}  // namespace Server

#endif
