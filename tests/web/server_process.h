// The built program's "serve" command as a test drives it: started on a free port of
// 127.0.0.1, read for the address it prints, asked over real HTTP, stopped by a signal.
#ifndef VELTRANE_TESTS_WEB_SERVER_PROCESS_H
#define VELTRANE_TESTS_WEB_SERVER_PROCESS_H

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "database/program.h"

class ServerProcess {
 public:
  // Starts "<binary> serve <args>"; port() is 0 when it did not start.
  explicit ServerProcess(const std::vector<std::string>& args,
                         const std::string& binary = VELTRANE_BINARY)
      : errPath(errFolder.path + "/serve.err") {
    int out[2];
    if (pipe(out) != 0)
      return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      // The server ends with the test program, also one that dies before it could stop it
      // (a crash, its output's reader gone).
      if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(127);
      dup2(out[1], STDOUT_FILENO);
      std::freopen(errPath.c_str(), "w", stderr);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> words = {binary, "serve"};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& w : words)
        argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    // The first line: "Serving DB at http://127.0.0.1:PORT/".
    FILE* in = fdopen(out[0], "r");
    char line[4096];
    if (in && std::fgets(line, sizeof line, in)) {
      firstLine = line;
      std::smatch m;
      if (std::regex_search(firstLine, m, std::regex(":([0-9]+)/\n$")))
        portNumber = std::stoi(m[1]);
    }
    if (in)
      std::fclose(in);
  }

  ~ServerProcess() { stop(SIGTERM); }

  // Sends sig and waits for the end (a watchdog kills it after ten seconds); the exit
  // status, or -1 when it had to be killed or did not end normally.
  int stop(int sig) {
    if (pid <= 0)
      return status;
    kill(pid, sig);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        pid = 0;
        return status = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = 0;
    return status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  int port() const { return portNumber; }
  const std::string& first_line() const { return firstLine; }
  std::string error_output() const { return dbtest::read_file(errPath); }

  // A client of the server with a watchdog on every request.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", portNumber);
    c.set_read_timeout(30, 0);
    return c;
  }

 private:
  dbtest::Folder errFolder;
  pid_t pid = 0;
  int portNumber = 0;
  int status = -1;
  std::string firstLine, errPath;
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

// An answer document without the lines that give the time it took.
inline std::string without_timing(const std::string& doc) {
  return std::regex_replace(doc, std::regex("\n +\"(moves/second|processing time \\(ms\\))\": [0-9]+,"), "");
}

#endif
