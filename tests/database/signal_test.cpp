// Files that change under the program and signals that interrupt it: a database or PGN
// file cut short while it is mapped ends the program with a message naming the file and
// status 1; the signals that stop "make" leave no temporary file. The program is held
// at a known point without any timing: its standard error is a pipe filled to the brim, so
// its first message blocks, and the test acts once /proc shows the file mapped.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/file_helpers.h"

namespace {

using dbtest::read_file;
using dbtest::write_file;

const std::string Data = std::string(VELTRANE_TEST_DATA) + "/database";

struct Scratch {
  Scratch() {
    char name[] = "/tmp/veltrane-signal-XXXXXX";
    dir = mkdtemp(name) ? name : "";
    write_file(dir + "/games.pgn", read_file(Data + "/games.pgn"));
    write_file(dir + "/games.trovik", read_file(Data + "/games.trovik"));
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2)
          names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir;
};

// The program run in dir with its standard error held full until release().
class HeldRun {
 public:
  HeldRun(const std::string& dir, std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '#');
    while (write(fds[1], filler.data(), filler.size()) > 0)
      filled += filler.size();
    // The remainder of a pipe that takes less than a block.
    while (write(fds[1], "#", 1) == 1)
      ++filled;
    fcntl(fds[1], F_SETFL, 0);
    pid = fork();
    if (pid == 0) {
      signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the test ignores
      dup2(fds[1], STDERR_FILENO);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      if (chdir(dir.c_str()) != 0)
        _exit(99);
      std::vector<char*> argv{const_cast<char*>(VELTRANE_BINARY)};
      for (std::string& a : args)
        argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execv(VELTRANE_BINARY, argv.data());
      _exit(98);
    }
    close(fds[1]);
    readEnd = fds[0];
  }

  // Waits (at most 20 s) until the process has mapped a file whose path ends in name.
  bool wait_mapped(const std::string& name) {
    for (int i = 0; i < 2000; ++i) {
      std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
      std::string line;
      while (std::getline(maps, line))
        if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
          return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Drains standard error to the end and waits for the process; returns what it wrote.
  // A process still running after a minute is killed and fails the test.
  std::string release(int& status) {
    std::string text;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      pollfd p{readEnd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0)
        continue;
      const ssize_t n = read(readEnd, buf, sizeof buf);
      if (n > 0)
        text.append(buf, std::size_t(n));
      ended = n == 0 || (n < 0 && errno != EINTR);
    }
    close(readEnd);
    if (!ended) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the program did not end within 60 s and was killed";
    }
    waitpid(pid, &status, 0);
    return text.substr(std::min(filled, text.size()));
  }

  pid_t pid = -1;

 private:
  int readEnd = -1;
  std::size_t filled = 0;
};

TEST(ChangedFiles, DatabaseCutShortDuringAQuery) {
  Scratch s;
  // The warning about the unknown key is the first message: it comes after the mapping.
  HeldRun run(s.dir, {"trovik", "games.trovik", "{\"pass\": true, \"typo\": 1}"});
  ASSERT_TRUE(run.wait_mapped("/games.trovik"));
  ASSERT_EQ(truncate((s.dir + "/games.trovik").c_str(), 0), 0);
  int status;
  const std::string err = run.release(status);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, "Warning: unknown query key \"typo\" ignored\n"
                 "Warning: there is no index file games.trovik.idx; every game is replayed\n"
                 "Could not read games.trovik: the file was truncated while in use\n");
}

TEST(ChangedFiles, PgnCutShortDuringMakeLeavesNoTemporaryFile) {
  Scratch s;
  HeldRun run(s.dir, {"make", "games.pgn"});
  ASSERT_TRUE(run.wait_mapped("/games.pgn"));
  ASSERT_EQ(truncate((s.dir + "/games.pgn").c_str(), 0), 0);
  int status;
  const std::string err = run.release(status);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, "\nProcessing...Could not read games.pgn: the file was truncated while in use\n");
  EXPECT_EQ(s.files(), (std::vector<std::string>{"games.pgn", "games.trovik"}));
  EXPECT_EQ(read_file(s.dir + "/games.trovik"), read_file(Data + "/games.trovik"));
}

// Each signal that ends make: an interrupt, a stop, a terminal hung up (a closed ssh
// session), a closed pipe (its reports read by "head"), a file over the size limit.
TEST(ChangedFiles, InterruptedMakeLeavesNoTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    Scratch s;
    HeldRun run(s.dir, {"make", "games.pgn"});
    ASSERT_TRUE(run.wait_mapped("/games.pgn"));
    // "Processing..." is written once the temporary file exists: wait for it.
    for (int i = 0; i < 2000 && s.files().size() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(s.files().size(), 3u);
    kill(run.pid, sig);
    int status;
    run.release(status);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(s.files(), (std::vector<std::string>{"games.pgn", "games.trovik"})) << sig;
  }
}

}  // namespace
