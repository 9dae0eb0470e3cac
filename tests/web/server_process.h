// The built program's "serve" command as a test drives it: started on a free port of
// 127.0.0.1 as a session (binary_session.h) whose standard error goes to a file, read for
// the address it prints, asked over real HTTP, stopped by a signal.
#ifndef VELTRANE_TESTS_WEB_SERVER_PROCESS_H
#define VELTRANE_TESTS_WEB_SERVER_PROCESS_H

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "binary_session.h"
#include "database/program.h"

class ServerProcess {
 public:
  // Starts "<binary> serve <args>" and reads the address it prints first, for at most
  // `seconds`; port() is 0 when it did not start or printed no address in that time.
  explicit ServerProcess(const std::vector<std::string>& args,
                         const std::string& binary = VELTRANE_BINARY, int seconds = 60)
      : errPath(errFolder.path + "/serve.err"),
        session(command(binary, args), {}, SessionSetup{errPath, true}) {
    // The first line: "Serving DB at http://127.0.0.1:PORT/".
    std::string line;
    if (!session.next_line(line, seconds * 1000))
      return;
    firstLine = line + "\n";
    std::smatch m;
    if (std::regex_search(firstLine, m, std::regex(":([0-9]+)/\n$")))
      portNumber = std::stoi(m[1]);
  }

  ~ServerProcess() { stop(SIGTERM); }

  // Sends sig and waits for the end (a watchdog kills it after ten seconds); the exit
  // status, or -1 when it had to be killed or did not end normally.
  int stop(int sig) { return session.stop(sig, 10); }

  int port() const { return portNumber; }
  pid_t process_id() const { return session.process_id(); }
  const std::string& first_line() const { return firstLine; }
  std::string error_output() const { return dbtest::read_file(errPath); }

  // A client of the server with a watchdog on every request.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", portNumber);
    c.set_read_timeout(30, 0);
    return c;
  }

 private:
  static std::vector<std::string> command(const std::string& binary,
                                          const std::vector<std::string>& args) {
    std::vector<std::string> words = {binary, "serve"};
    words.insert(words.end(), args.begin(), args.end());
    return words;
  }

  dbtest::Folder errFolder;
  std::string errPath;
  BinarySession session;
  int portNumber = 0;
  std::string firstLine;
};

// A client on a socket of its own: sends the bytes of a request as they are and reads
// what comes back, `chunk` bytes at a time with `pause` between reads (a slow reader,
// until hurry()), until the server closes the connection (or ten seconds pass without a
// byte).
class RawClient {
 public:
  RawClient(int port, const std::string& request, std::size_t chunk = 65536,
            std::chrono::milliseconds pause = std::chrono::milliseconds(0))
      : reader([=] {
          const int s = socket(AF_INET, SOCK_STREAM, 0);
          const int small = int(chunk);  // a slow reader's window stays small
          setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
          const timeval patience{10, 0};
          setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(std::uint16_t(port));
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
              send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            std::vector<char> buffer(chunk);
            for (ssize_t n; (n = recv(s, buffer.data(), chunk, 0)) > 0;) {
              received += std::size_t(n);
              if (!fast)
                std::this_thread::sleep_for(pause);
            }
          }
          close(s);
        }) {}
  ~RawClient() { join(); }

  // Reads the rest without pauses.
  void hurry() { fast = true; }
  void join() {
    if (reader.joinable())
      reader.join();
  }
  // The bytes received so far.
  std::size_t bytes() const { return received; }

 private:
  std::atomic<std::size_t> received{0};
  std::atomic<bool> fast{false};
  std::thread reader;
};

// Sends request on a connection of its own from the local address `from` (any of
// 127.0.0.0/8), optionally half-closing after it, and returns every byte that comes back
// until the server closes (`seconds` without a byte end the wait).
inline std::string exchange(int port, const std::string& request, bool halfClose = false,
                            const char* from = "127.0.0.1", int seconds = 10) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const timeval patience{seconds, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(std::uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(s, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    if (halfClose)
      shutdown(s, SHUT_WR);
    char buffer[65536];
    for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;)
      got.append(buffer, std::size_t(n));
  }
  close(s);
  return got;
}

// A request's head to the server on port, with the fields given (each "Name: value\r\n").
inline std::string head_of(const std::string& method, const std::string& path, int port, const std::string& fields) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + fields;
}

inline std::string post_of(const std::string& path, int port, const std::string& body,
                           const std::string& fields = "") {
  return head_of("POST", path, port, fields + "Content-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n") + body;
}

inline std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The status line of an answer.
inline std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A folder with a database made from `copies` copies of the golden PGN file; the text is
// returned.
inline std::string made_copies(const dbtest::Folder& f, int copies) {
  const std::string one = dbtest::read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn");
  std::string pgn;
  for (int copy = 0; copy < copies; ++copy)
    pgn += one;
  f.put("games.pgn", pgn);
  return dbtest::run_program(f, "make games.pgn").status == 0 ? pgn : "";
}

// An answer document without the lines that give the time it took.
inline std::string without_timing(const std::string& doc) {
  return std::regex_replace(doc, std::regex("\n +\"(moves/second|processing time \\(ms\\))\": [0-9]+,"), "");
}

#endif
