// One run of a built program as a user starts it from a shell: arguments, standard input,
// and its standard output, standard error and exit status collected for checking. Every
// run is under a watchdog: a program that has not ended within the time limit is killed
// (with everything it started) and the test fails, naming the command.
#ifndef VELTRANE_TESTS_BINARY_RUN_H
#define VELTRANE_TESTS_BINARY_RUN_H

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

struct BinaryRun {
  std::string out, err;
  int status = -1;  // the exit code (128 + N after signal N, as a shell says); -1 when
                    // the watchdog killed the program
};

struct RunRequest {
  std::string args;    // shell words after the program's name
  std::string input;   // standard input
  std::string dir;     // the working folder; "" keeps the test's
  std::string before;  // shell text put before the command: variable assignments,
                       // "ulimit -v N;", or the first part of a pipeline ending in "|"
  std::string out;     // a path that takes standard output instead of the pipe (such as
                       // /dev/full); "" collects it
  std::string program = VELTRANE_BINARY;
  int seconds = 60;    // the watchdog
};

namespace binary_run_detail {

// Reads what the descriptor has; closes it and sets it to -1 at its end.
inline void take(int& fd, std::string& into) {
  char buf[65536];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0)
    into.append(buf, std::size_t(n));
  else if (n == 0 || errno != EINTR) {
    close(fd);
    fd = -1;
  }
}

}  // namespace binary_run_detail

inline BinaryRun run_binary(const RunRequest& req) {
  using binary_run_detail::take;
  BinaryRun r;
  const std::string command = req.before + " '" + req.program + "' " + req.args +
                              (req.out.empty() ? "" : " > '" + req.out + "'");
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) {
    ADD_FAILURE() << "no pipes for " << command;
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // the watchdog kills the whole group: a pipeline, a shell and its child
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the test ignores
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!req.dir.empty() && chdir(req.dir.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    const std::string why = std::string("cannot run the shell: ") + std::strerror(errno) + "\n";
    if (write(2, why.data(), why.size()) < 0) {}
    _exit(127);
  }
  setpgid(pid, pid);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);  // a program that ends without reading its input fails the write
  int toChild = in[1], fromOut = out[0], fromErr = err[0];
  fcntl(toChild, F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  if (req.input.empty()) close(toChild), toChild = -1;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(req.seconds);
  bool killed = false;
  while (fromOut >= 0 || fromErr >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p[3] = {{fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}, {toChild, POLLOUT, 0}};
    if (poll(p, 3, 50) < 0 && errno != EINTR) break;
    if (p[0].revents) take(fromOut, r.out);
    if (p[1].revents) take(fromErr, r.err);
    if (p[2].revents) {
      const ssize_t n = write(toChild, req.input.data() + sent, req.input.size() - sent);
      if (n > 0) sent += std::size_t(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == req.input.size())
        close(toChild), toChild = -1;
    }
  }
  for (int fd : {toChild, fromOut, fromErr})
    if (fd >= 0) close(fd);

  // The output has ended; the program itself may still be finishing.
  int wstatus = 0;
  while (!killed && waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      killed = true;
    } else
      usleep(1000);
  }
  if (killed) {
    waitpid(pid, &wstatus, 0);
    ADD_FAILURE() << "'" << command << "' did not end within " << req.seconds << " s and was killed";
    return r;
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return r;
}

// The program with these arguments and this standard input, in the test's folder.
inline BinaryRun run_binary(const std::string& args, const std::string& input = "") {
  RunRequest req;
  req.args = args;
  req.input = input;
  return run_binary(req);
}

#endif
