/*
 * Runs the engine as a child process joined by two pipes and exchanges whole lines with it.
 * start() makes the pipes and forks, send() and read_line() then use one pipe each, and end()
 * closes both and reaps the child. start() calls end() first, so one object can run children one
 * after another.
 */
#include "server/engine_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace Server {

namespace {

constexpr const char* EngineProgram = "veltrane";

}  // namespace

std::string engine_program() {
  std::string exe(4096, '\0');
  // readlink adds no terminator and cuts silently, so a result that fills all 4096 bytes counts as
  // unknown.
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0 || std::size_t(n) >= exe.size())
    return "";
  exe.resize(std::size_t(n));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash + 1) + EngineProgram;
}

bool EngineChild::start(const std::string& program, std::string& error) {
  end();
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  // Built before the fork, as allocating memory in the child of a threaded process is not
  // async-signal-safe.
  std::vector<char> path(program.begin(), program.end());
  path.push_back('\0');
  char* argv[] = {path.data(), nullptr};
  // The child compares its parent with this pid: if the server died before prctl took effect, no
  // death signal would come.
  const pid_t parent = ::getpid();
  child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to exec: the server has other threads.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
      ::_exit(127);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);  // the server's sockets and files stay its own
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (child < 0) {
    error = std::strerror(errno);
    ::close(in[1]);
    ::close(out[0]);
    return false;
  }
  toChild = in[1];
  fromChild = out[0];
  buffer.clear();
  // True means the fork worked; a program that cannot be executed exits with 127, and read_line()
  // then reports the end.
  return true;
}

bool EngineChild::send(const std::string& command) {
  const std::string line = command + "\n";
  // A pipe may take only part of a line, so the rest is written from where the last write stopped.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(toChild, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += std::size_t(n);
  }
  return true;
}

bool EngineChild::read_line(std::string& line) {
  for (;;) {
    // One read can bring several lines or part of one: "a\r\nb" hands out "a" and keeps "b" for
    // the next call.
    const std::size_t eol = buffer.find('\n');
    if (eol != std::string::npos) {
      line.assign(buffer, 0, eol);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      buffer.erase(0, eol + 1);
      return true;
    }
    char bytes[4096];
    const ssize_t n = ::read(fromChild, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    buffer.append(bytes, std::size_t(n));
  }
}

void EngineChild::kill() {
  if (child > 0)
    ::kill(child, SIGKILL);
}

void EngineChild::end() {
  if (toChild >= 0)
    ::close(toChild);
  toChild = -1;
  if (child > 0) {
    // "quit" was sent by whoever ends it cleanly; closed input ends it too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    // Polls every 5 ms for about 2 seconds; the wait after the kill blocks, so no zombie stays.
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  child = -1;
  if (fromChild >= 0)
    ::close(fromChild);
  fromChild = -1;
}

}  // namespace Server
