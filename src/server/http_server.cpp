// The connections, on Boost.Asio's event loop through Boost.Beast's HTTP parser and
// serializer: each connection is a session on a strand of its own; its request's head and
// body are read with the limits, then handed over; the answer comes back through the
// strand, and the connection waits for the next request or closes.
#include "server/http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "server/client_budget.h"
#include "server/content_coding.h"
#include "server/request_checks.h"
#include "server/url_text.h"

namespace Server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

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

// The path of a request target: without its query string, %XX decoded.
std::string path_of(beast::string_view target) {
  return percent_decoded(std::string_view(target.data(), target.size()).substr(0, target.find('?')), false);
}

// The query string of a request target, as it is: "" when there is none.
std::string query_of(beast::string_view target) {
  const std::size_t query = target.find('?');
  return query == beast::string_view::npos ? std::string() : std::string(target.substr(query + 1));
}

// An interim answer, sent only to a client that closed its sending side while its
// request runs: a client that merely half-closed reads past it, one that closed the
// connection answers it with a reset, which tells the two apart.
constexpr char Probe[] = "HTTP/1.1 102 Processing\r\n\r\n";

// What the page may load and connect to: its own files and the server's API (and the
// images its style sheets carry inline).
constexpr char ContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

}  // namespace

// A line written word by word would be broken up by the other threads' words.
void log_line(const std::string& line) { std::cerr << line + "\n"; }

class Session;

// The sessions' table comes first: it outlives the event loop, whose end may still
// destroy sessions.
struct HttpServer::State {
  explicit State(const Limits& l) : limits(l), acceptor(io) {}
  std::mutex mutex;
  std::set<Session*> sessions;  // under mutex
  std::map<std::string, std::size_t> perClient;  // open connections by address, under mutex
  std::atomic<bool> stopping{false};
  Limits limits;
  ClientBudget unread{limits.unreadBytes};  // whole answers, held until their client reads them
  net::io_context io;
  tcp::acceptor acceptor;
  net::steady_timer pause{io};  // after an accept that failed: no file left for a socket
  Handler handler;
  void accept();
};

// One connection.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(HttpServer::State& s, tcp::socket socket, std::string peerAddress)
      : server(s), stream(std::move(socket)), peer(std::move(peerAddress)), buffer(s.limits.headBytes) {
    fd = stream.socket().native_handle();
  }

  void start() {
    {
      std::lock_guard<std::mutex> lock(server.mutex);
      server.sessions.insert(this);
      ++server.perClient[peer];
    }
    read_head();
  }

  ~Session() {
    std::lock_guard<std::mutex> lock(server.mutex);
    server.sessions.erase(this);
    const auto it = server.perClient.find(peer);
    if (it != server.perClient.end() && --it->second == 0)
      server.perClient.erase(it);
  }

  // Ends the connection from any thread (the server is stopping).
  void shut() {
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(streamMutex);
    closed = true;
    drained.notify_all();
  }

  // Called through an exchange; all of them post to the strand.
  void answer(Answer a);
  void begin_stream(Answer head);
  bool write(const char* bytes, std::size_t n);
  void end_stream(bool whole);
  bool gone(bool http11);

 private:
  void read_head() {
    parser.emplace();
    parser->header_limit(std::uint32_t(server.limits.headBytes));
    parser->body_limit(server.limits.bodyBytes);
    logged = false;
    // A kept connection waits for its next request as long as its answer said.
    stream.expires_after(std::chrono::seconds(served ? server.limits.keepAliveSeconds
                                                     : server.limits.headSeconds));
    http::async_read_header(stream, buffer, *parser,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->on_head(ec);
                            });
  }

  void on_head(beast::error_code ec) {
    started = Clock::now();
    if (ec) {
      if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        refuse_head(431, "Request header fields too large\n");
      else if (ec == http::error::body_limit)
        refuse_head(413, "");
      else if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
               ec != net::error::operation_aborted && buffer.size() > 0)
        refuse_bad_head();
      return;  // otherwise the connection just ends
    }
    auto& req = parser->get();
    if (std::size_t(std::distance(req.begin(), req.end())) > server.limits.headLines) {
      refuse_head(431, "Request header fields too large\n");
      return;
    }
    // A coding this server cannot undo leaves the body's end unknown: refused before it is
    // read, as are two Hosts or Origins, of which the checks would see one.
    const beast::string_view coding = req[http::field::transfer_encoding];
    if (!coding.empty() && !beast::iequals(coding, "chunked")) {
      refuse_head(501, "Unsupported transfer coding: " + valid_utf8(std::string(coding)) + " (chunked or none)\n");
      return;
    }
    for (const http::field f : {http::field::host, http::field::origin})
      if (req.count(f) > 1) {
        refuse_head(400, "Bad request: more than one " + std::string(http::to_string(f)) + " field\n");
        return;
      }
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      continued = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      http::async_write(stream, *continued, [self = shared_from_this()](beast::error_code e, std::size_t) {
        if (!e)
          self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    stream.expires_after(std::chrono::seconds(server.limits.bodySeconds));
    http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit)
        self->refuse_head(413, "");
      else if (ec == http::error::buffer_overflow)  // a chunk's extensions or the trailer fields
        self->refuse_head(431, "Request header fields too large\n");
      else if (!ec)
        self->on_request();
      else if (ec != http::error::partial_message && ec != http::error::end_of_stream &&
               ec != beast::error::timeout &&
               ec != net::error::operation_aborted)
        self->refuse_head(400, "");  // chunks that are not chunks
    });
  }

  // A request whose head (or body) is refused before it is routed: answered, logged with
  // what was read of it, and the connection closed, since the rest of it is not read.
  void refuse_head(int code, const std::string& text) {
    const auto& req = parser->get();
    current = Request{};
    current.method = std::string(req.method_string());
    current.path = path_of(req.target());
    current.peer = peer;
    keep = false;
    Answer a;
    a.status = code;
    a.body = text;
    if (!text.empty())
      a.type = "text/plain; charset=utf-8";
    send(std::move(a));
  }

  // A head that is not HTTP: its first words as the log shows them.
  void refuse_bad_head() {
    const std::string seen = beast::buffers_to_string(buffer.data());
    const std::size_t eol = seen.find_first_of("\r\n");
    const std::string line = seen.substr(0, eol);
    const std::size_t space = line.find(' ');
    current = Request{};
    current.method = line.substr(0, space);
    if (space != std::string::npos) {
      const std::size_t next = line.find(' ', space + 1);
      current.path = line.substr(space + 1, next == std::string::npos ? std::string::npos : next - space - 1);
    }
    started = {};
    keep = false;
    Answer a;
    a.status = 400;
    send(std::move(a));
  }

  void on_request() {
    stream.expires_never();
    auto& req = parser->get();
    current = Request{};
    current.method = std::string(req.method_string());
    current.path = path_of(req.target());
    current.query = query_of(req.target());
    current.host = std::string(req[http::field::host]);
    current.origin = std::string(req[http::field::origin]);
    current.type = std::string(req[http::field::content_type]);
    current.fetchSite = std::string(req["Sec-Fetch-Site"]);
    current.peer = peer;
    current.http11 = req.version() >= 11;
    current.gzip = accepts_gzip(std::string(req[http::field::accept_encoding]));
    ++served;
    keep = req.keep_alive() && served < server.limits.keepAliveRequests && !server.stopping;
    current.body = std::move(req.body());
    const std::string coding(req[http::field::content_encoding]);
    const Decoded d = decode_content(coding, current.body, server.limits.bodyBytes);
    if (d != Decoded::OK) {
      Answer a;
      a.status = d == Decoded::TOO_LARGE ? 413 : d == Decoded::BAD_DATA ? 400 : 415;
      if (d == Decoded::BAD_DATA)
        a.body = "Invalid query: the request's body is not valid " + coding + " data\n";
      else if (d == Decoded::UNKNOWN_CODING)
        a.body = "Unsupported content coding: " + valid_utf8(coding) + " (gzip, deflate or none)\n";
      if (!a.body.empty())
        a.type = "text/plain; charset=utf-8";
      current.body.clear();
      keep = false;
      send(std::move(a));
      return;
    }
    server.handler(std::make_shared<Held>(shared_from_this(), current));
  }

  // The exchange handed to the routes: the request kept, the session behind it.
  class Held : public Exchange {
   public:
    Held(std::shared_ptr<Session> s, const Request& r) : session(std::move(s)), req(r) {}
    const Request& request() const override { return req; }
    void answer(Answer a) override {
      if (!done.exchange(true))
        session->answer(std::move(a));
    }
    void begin_stream(Answer head) override {
      if (!done.exchange(true))
        session->begin_stream(std::move(head));
    }
    bool write(const char* bytes, std::size_t n) override { return session->write(bytes, n); }
    void end_stream(bool completed) override { session->end_stream(completed); }
    bool gone() override { return session->gone(req.http11); }

   private:
    std::shared_ptr<Session> session;
    Request req;
    std::atomic<bool> done{false};
  };

  // The head's fields, in the order the server always sent them.
  template <class Message>
  void fill(Message& m, const Answer& a) {
    m.result(unsigned(a.status));
    if (!a.type.empty())
      m.set(http::field::content_type, a.type);
    if (keep)
      m.set(http::field::keep_alive, "timeout=" + std::to_string(server.limits.keepAliveSeconds) + ", max=" +
                                         std::to_string(server.limits.keepAliveRequests));
    else
      m.set(http::field::connection, "close");
    for (const auto& h : a.headers)
      m.insert(h.first, h.second);
    // No type guessed from an answer's bytes, and the page's own files only: no script in a
    // game's text shown by the page runs, and no other page frames it.
    m.set("X-Content-Type-Options", "nosniff");
    m.set("Content-Security-Policy", ContentSecurityPolicy);
  }

  void send(Answer a) {
    if (current.method != "HEAD" && !server.unread.take(peer, a.body.size()))
      a = unread_refusal(a);
    else if (current.method != "HEAD")
      held = a.body.size();
    compress(a);
    {
      std::lock_guard<std::mutex> lock(streamMutex);
      begun = true;
    }
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(current.http11 || !parser ? 11 : 10);
    res->set(http::field::content_length, std::to_string(a.body.size()));
    fill(*res, a);
    status = a.status;
    bodyBytes = a.body.size();
    if (current.method != "HEAD")  // a HEAD request gets the head alone
      res->body() = std::move(a.body);
    stream.expires_after(std::chrono::seconds(server.limits.writeSeconds));
    http::async_write(stream, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      self->server.unread.give_back(self->peer, self->held);
      self->held = 0;
      self->log();
      self->after(ec);
    });
  }

  // The answer to a client whose answers not yet read are too many bytes already: its
  // fields for other origins kept, so that a page allowed can read why.
  Answer unread_refusal(const Answer& given) const {
    Answer a = text_answer(503, "Cannot send the answer: the answers to " + peer + " not read yet would be over " +
                                    std::to_string(server.limits.unreadBytes >> 20) + " MB; try again later");
    for (const auto& h : given.headers)
      if (beast::iequals(beast::string_view(h.first).substr(0, 15), "Access-Control-"))
        a.headers.push_back(h);
    return a;
  }

  // Gzip at its fastest level where the client takes it and the answer is large enough
  // for it to pay.
  void compress(Answer& a) const {
    if (!current.gzip || a.body.size() < GzipFrom)
      return;
    for (const auto& h : a.headers)
      if (beast::iequals(h.first, "Content-Encoding"))
        return;
    std::string packed = gzip(a.body, 1);
    if (packed.empty() || packed.size() >= a.body.size())
      return;
    a.body = std::move(packed);
    a.headers.emplace_back("Content-Encoding", "gzip");
    a.headers.emplace_back("Vary", "Accept-Encoding");
  }

  // After an answer: the next request, or the end of the connection.
  void after(beast::error_code ec) {
    if (!ec && keep && !server.stopping) {
      read_head();
      return;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // What the client still sends is read past briefly, so that closing does not reset
    // the connection before it has read the answer.
    stream.expires_after(std::chrono::seconds(1));
    drain();
  }

  void drain() {
    stream.async_read_some(net::buffer(sink), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec)
        self->drain();
    });
  }

  void log() {
    if (logged.exchange(true))
      return;
    const long long ms = started == Clock::time_point{} ? 0
        : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    log_line((started == Clock::time_point{} ? "-" : log_word(current.peer)) + " " + log_word(current.method) +
             " " + log_word(current.path) + " " + std::to_string(status) + " " + std::to_string(bodyBytes) + " " +
             std::to_string(ms) + " ms");
  }

  // The stream's pieces waiting to be written, and the chunk being written.
  void flush() {
    std::unique_lock<std::mutex> lock(streamMutex);
    if (closed && ending) {  // cut by the server's stop
      ending = false;
      lock.unlock();
      log();
      return;
    }
    if (writing || closed)
      return;
    if (pending.empty()) {
      if (ending) {
        ending = false;
        lock.unlock();
        if (!whole) {
          close_now();
          return;
        }
        net::async_write(stream, http::make_chunk_last(), [self = shared_from_this()](beast::error_code ec, std::size_t) {
          self->log();
          self->after(ec);
        });
      }
      return;
    }
    inflight.swap(pending);
    pending.clear();
    writing = true;
    lock.unlock();
    stream.expires_after(std::chrono::seconds(server.limits.writeSeconds));
    net::async_write(stream, http::make_chunk(net::buffer(inflight)),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->written(ec); });
  }

  // After a stream's head or piece went out: the next piece, or the end on an error.
  void written(beast::error_code ec) {
    {
      std::lock_guard<std::mutex> lock(streamMutex);
      writing = false;
      if (ec)
        closed = true;
      drained.notify_all();
    }
    if (ec)
      close_now();
    else
      flush();
  }

  void close_now() {
    log();
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
    std::lock_guard<std::mutex> lock(streamMutex);
    closed = true;
    drained.notify_all();
  }

  HttpServer::State& server;
  beast::tcp_stream stream;
  int fd = -1;
  std::string peer;
  // What was read and not yet parsed: a head, a chunk's size line, the trailer fields,
  // pipelined requests; never more than a head may be.
  beast::flat_buffer buffer;
  boost::optional<http::request_parser<http::string_body>> parser;
  std::shared_ptr<http::response<http::empty_body>> continued;
  std::shared_ptr<http::response<http::empty_body>> streamHead;
  std::shared_ptr<http::response_serializer<http::empty_body>> serializer;
  char sink[4096];
  Request current;
  Clock::time_point started;
  int served = 0;
  bool keep = false;
  std::atomic<bool> logged{false};
  int status = 0;
  std::size_t bodyBytes = 0;
  std::size_t held = 0;  // bytes of the answer being written, held for its client

  // A stream's state, shared with the thread that writes it.
  std::mutex streamMutex;
  std::condition_variable drained;
  std::string pending, inflight;
  bool writing = false, ending = false, whole = false, closed = false;
  bool begun = false, probed = false;  // an answer's first byte is on its way; the probe sent
};

void Session::answer(Answer a) {
  net::post(stream.get_executor(), [self = shared_from_this(), a = std::move(a)]() mutable {
    self->send(std::move(a));
  });
}

void Session::begin_stream(Answer head) {
  status = head.status;  // on the strand, before the stream's writer starts
  bodyBytes = 0;
  net::post(stream.get_executor(), [self = shared_from_this(), head = std::move(head)]() mutable {
    {
      std::lock_guard<std::mutex> lock(self->streamMutex);
      self->begun = self->writing = true;
    }
    self->streamHead = std::make_shared<http::response<http::empty_body>>();
    self->streamHead->version(self->current.http11 ? 11 : 10);
    self->fill(*self->streamHead, head);
    self->streamHead->chunked(true);
    self->serializer = std::make_shared<http::response_serializer<http::empty_body>>(*self->streamHead);
    self->stream.expires_after(std::chrono::seconds(self->server.limits.writeSeconds));
    http::async_write_header(self->stream, *self->serializer,
                             [self](beast::error_code ec, std::size_t) { self->written(ec); });
  });
}

bool Session::write(const char* bytes, std::size_t n) {
  constexpr std::size_t Behind = 256 << 10;  // what may wait beside the socket's own buffer
  std::unique_lock<std::mutex> lock(streamMutex);
  drained.wait(lock, [&] { return closed || server.stopping || pending.size() < Behind; });
  if (closed || server.stopping)
    return false;
  const bool idle = pending.empty();
  pending.append(bytes, n);
  lock.unlock();
  if (idle)
    net::post(stream.get_executor(), [self = shared_from_this()] { self->flush(); });
  return true;
}

void Session::end_stream(bool completed) {
  bool cut;
  {
    std::lock_guard<std::mutex> lock(streamMutex);
    ending = !closed;
    whole = completed;
    cut = closed;
  }
  if (cut)  // the loop may have ended already (the server is stopping)
    log();
  else
    net::post(stream.get_executor(), [self = shared_from_this()] { self->flush(); });
}

bool Session::gone(bool http11) {
  pollfd p{fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0)
    return false;
  if (p.revents & (POLLHUP | POLLERR))
    return true;
  if (!(p.revents & POLLRDHUP) || !http11)
    return false;
  std::lock_guard<std::mutex> lock(streamMutex);
  if (!begun && !probed) {
    probed = true;
    if (::send(fd, Probe, sizeof Probe - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
      return true;
  }
  return false;
}

void HttpServer::State::accept() {
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open())
      return;
    if (ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
        ec == net::error::no_buffer_space || ec == net::error::no_memory) {
      // The connection waits to be taken until a file is free, without a spin.
      pause.expires_after(std::chrono::milliseconds(100));
      pause.async_wait([this](beast::error_code e) {
        if (!e && acceptor.is_open())
          accept();
      });
      return;
    }
    beast::error_code e;
    const auto remote = socket.remote_endpoint(e);
    if (!ec && !e) {
      auto address = remote.address();
      if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = address.to_v6().to_v4();
      const std::string client = address.to_string();
      bool room;
      {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = perClient.find(client);
        room = sessions.size() < limits.connections &&
               (it == perClient.end() || it->second < limits.connectionsPerClient);
      }
      if (room)
        std::make_shared<Session>(*this, std::move(socket), client)->start();
    }
    accept();
  });
}

HttpServer::HttpServer(const Limits& limits) : state(std::make_unique<State>(limits)) {}

HttpServer::~HttpServer() = default;

int HttpServer::listen(const std::string& address, int port, std::string& error) {
  beast::error_code ec;
  tcp::endpoint at;
  const auto ip = net::ip::make_address(address, ec);
  if (!ec)
    at = tcp::endpoint(ip, std::uint16_t(port));
  else {  // a name ("localhost"): its first address
    tcp::resolver resolver(state->io);
    const auto found = resolver.resolve(address, std::to_string(port), ec);
    if (!ec)
      at = found.begin()->endpoint();
  }
  tcp::acceptor& a = state->acceptor;
  if (!ec) {
    // SO_REUSEADDR lets a restarted server bind while its old connections linger; it
    // never lets two servers listen on one port (SO_REUSEPORT would).
    a.open(at.protocol(), ec);
    if (!ec)
      a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
      a.bind(at, ec);
    if (!ec)
      a.listen(net::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    error = ec.message();
    return -1;
  }
  return a.local_endpoint().port();
}

void HttpServer::run(std::size_t threads, Handler handler) {
  state->handler = std::move(handler);
  state->accept();
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < threads; ++i)
    others.emplace_back([this] { state->io.run(); });
  state->io.run();
  for (std::thread& t : others)
    t.join();
}

void HttpServer::stop() {
  state->stopping = true;
  net::post(state->io, [this] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
    state->pause.cancel();
  });
  std::lock_guard<std::mutex> lock(state->mutex);
  for (Session* s : state->sessions)
    s->shut();
}

}  // namespace Server
