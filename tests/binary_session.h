// A built program as a live process that a test talks to through pipes, as a GUI talks
// to the engine: it writes commands and reads the answers as they come, each step under
// a liveness watchdog of seconds. For runs that take all their input at once and are
// checked when they have ended, see binary_run.h.
#ifndef VELTRANE_TESTS_BINARY_SESSION_H
#define VELTRANE_TESTS_BINARY_SESSION_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// How a session's program is set up besides its arguments and environment.
struct SessionSetup {
  std::string errorFile;      // takes its standard error ("": the test's own)
  bool endsWithTest = false;  // it gets SIGTERM if the test thread that started it ends
                              // first (a program that never ends on its own, such as a
                              // server, then outlives no crashed test)
};

class BinarySession {
 public:
  // The engine with no arguments, or the program argv[0] with its arguments; `env` holds
  // NAME=value settings added to the program's environment.
  explicit BinarySession(std::vector<std::string> argv = {VELTRANE_BINARY},
                         std::vector<std::pair<std::string, std::string>> env = {},
                         const SessionSetup& setup = {}) {
    int toChild[2], fromChild[2];
    if (argv.empty() || pipe(toChild) || pipe(fromChild)) return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      if (setup.endsWithTest && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
        _exit(127);
      if (!setup.errorFile.empty()) {
        const int err = open(setup.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0) _exit(127);
        close(err);
      }
      dup2(toChild[0], 0);
      signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the test ignores
      dup2(fromChild[1], 1);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      // The program sees its bare name as argv[0], as when started from the PATH.
      const std::string path = argv[0];
      argv[0].erase(0, argv[0].rfind('/') + 1);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(&a[0]);
      args.push_back(nullptr);
      execv(path.c_str(), args.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
    fcntl(in, F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);  // a program that has ended fails the write instead
  }

  BinarySession(const BinarySession&) = delete;
  BinarySession& operator=(const BinarySession&) = delete;

  ~BinarySession() {
    close_input();
    if (pid > 0 && !exited(5)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }

  bool started() const { return pid > 0; }
  // The program's process id while it runs (0 once it has ended).
  pid_t process_id() const { return pid > 0 ? pid : 0; }

  // Writes text; false when the program has not taken all of it within seconds.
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
      drain();  // a program blocked on its own output would never read on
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

  // The next whole line not yet taken, without its end; false when none has come
  // within milliseconds or the output has ended.
  bool next_line(std::string& line, int milliseconds) {
    const auto deadline = clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const auto eol = received.find('\n', taken);
      if (eol != std::string::npos) {
        line = received.substr(taken, eol - taken);
        taken = eol + 1;
        return true;
      }
      pollfd p{out, POLLIN, 0};
      if (clock::now() > deadline || poll(&p, 1, 10) < 0) return false;
      if ((p.revents & (POLLIN | POLLHUP)) && !drain() && received.find('\n', taken) == std::string::npos)
        return false;
    }
  }

  // Ends the input; the program's exit status once it has ended within
  // seconds (reading what it still writes), -1 otherwise.
  int finish(int seconds) {
    close_input();
    return exited(seconds) ? status : -1;
  }

  // Sends sig; the program's exit status once it has ended within seconds (reading what
  // it still writes), or -1 when it did not end normally or had to be killed. A program
  // that has ended already gives its status again.
  int stop(int sig, int seconds) {
    if (pid <= 0) return status;
    kill(pid, sig);
    if (exited(seconds)) return status;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
    return status = -1;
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
  std::size_t taken = 0;  // how much of received next_line has handed out
};

#endif
