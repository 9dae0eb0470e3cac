// The built engine as a live process that a test talks to through pipes, as
// a GUI does: it writes commands and reads the answers as they come, each
// step under a liveness watchdog of seconds.
#ifndef VELTRANE_TESTS_E2E_ENGINE_SESSION_H
#define VELTRANE_TESTS_E2E_ENGINE_SESSION_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

class EngineSession {
 public:
  EngineSession() {
    int toEngine[2], fromEngine[2];
    if (pipe(toEngine) || pipe(fromEngine)) return;
    pid = fork();
    if (pid == 0) {
      dup2(toEngine[0], 0);
      dup2(fromEngine[1], 1);
      for (int fd : {toEngine[0], toEngine[1], fromEngine[0], fromEngine[1]}) close(fd);
      execl(VELTRANE_BINARY, "veltrane", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toEngine[0]);
    close(fromEngine[1]);
    in = toEngine[1];
    out = fromEngine[0];
    fcntl(in, F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);  // an engine that has ended fails the write instead
  }

  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  ~EngineSession() {
    close_input();
    if (pid > 0 && !exited(5)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }

  bool started() const { return pid > 0; }

  // Writes text; false when the engine has not taken all of it within seconds.
  bool send(const std::string& text, int seconds) {
    const auto deadline = clock::now() + std::chrono::seconds(seconds);
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = write(in, text.data() + sent, text.size() - sent);
      if (n > 0) {
        sent += std::size_t(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN) return false;
      drain();  // an engine blocked on its own output would never read on
      pollfd p{in, POLLOUT, 0};
      if (clock::now() > deadline || poll(&p, 1, 10) < 0) return false;
    }
    return true;
  }

  // Reads until a line that starts with prefix has come; false when none came
  // within seconds. Everything read is in output().
  bool wait_for(const std::string& prefix, int seconds) {
    const auto deadline = clock::now() + std::chrono::seconds(seconds);
    while (!has_line(prefix)) {
      pollfd p{out, POLLIN, 0};
      if (clock::now() > deadline || poll(&p, 1, 10) < 0) return false;
      if ((p.revents & (POLLIN | POLLHUP)) && !drain()) return has_line(prefix);
    }
    return true;
  }

  // Ends the input; the engine's exit status once it has ended within
  // seconds (reading what it still writes), -1 otherwise.
  int finish(int seconds) {
    close_input();
    return exited(seconds) ? status : -1;
  }

  const std::string& output() const { return received; }

 private:
  using clock = std::chrono::steady_clock;

  // Reads what is there without waiting; false at the end of the output.
  bool drain() {
    char buf[65536];
    pollfd p{out, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return false;
      received.append(buf, std::size_t(n));
    }
    return true;
  }

  bool has_line(const std::string& prefix) const {
    return received.rfind(prefix, 0) == 0 || received.find("\n" + prefix) != std::string::npos;
  }

  void close_input() {
    if (in >= 0) close(in);
    in = -1;
  }

  bool exited(int seconds) {
    const auto deadline = clock::now() + std::chrono::seconds(seconds);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
      if (clock::now() > deadline) return false;
      drain();
      usleep(10000);
    }
    drain();
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    pid = 0;
    return true;
  }

  pid_t pid = -1;
  int in = -1, out = -1;
  int status = -1;
  std::string received;
};

#endif
