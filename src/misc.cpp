// The engine identification, the console lock and the debug log. The log ties
// standard output to a file: every character written passes through a Tie
// buffer, which forwards it to the console and copies it to the log, marking
// each line with "<< ". The command loop copies each input line when it takes
// it up, marked ">> ".
#include "misc.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// A non-empty text here replaces the build-date version.
const std::string Version;

const char* const Author = "the Veltrane developers";

std::mutex ioMutex;

// A stream buffer that forwards to the console's buffer and copies every
// character to the log's buffer.
class Tie : public std::streambuf {
 public:
  Tie(std::streambuf* console, std::streambuf* logFile) : buf(console), logBuf(logFile) {}

  // Copies a line of input to the log.
  void log_input(const std::string& line) {
    for (char c : line + '\n') log(traits_type::to_int_type(c), ">> ");
    std::lock_guard<std::mutex> lk(logMutex);
    logBuf->pubsync();
  }

  std::streambuf* buf;

 protected:
  int sync() override {
    {
      std::lock_guard<std::mutex> lk(logMutex);
      logBuf->pubsync();
    }
    return buf->pubsync();
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return log(buf->sputc(traits_type::to_char_type(c)), "<< ");
  }

 private:
  // Copies c to the log, after the direction prefix when c starts a line.
  // Returns c: a failing log never changes what the console sees.
  int_type log(int_type c, const char* prefix) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return c;
    // Input is logged by the command loop while the console lock may be
    // free, so the log buffer has its own lock.
    std::lock_guard<std::mutex> lk(logMutex);
    if (last == '\n') logBuf->sputn(prefix, 3);
    logBuf->sputc(char(c));
    last = c;
    return c;
  }

  std::streambuf* logBuf;
  static int last;
  static std::mutex logMutex;
};

int Tie::last = '\n';
std::mutex Tie::logMutex;

// The log file and the tie installed while logging runs.
class Logger {
 public:
  static Logger& instance() {
    static Logger l;
    return l;
  }

  bool start(const std::string& fname) {
    if (!fname.empty() && !file.is_open()) {
      file.open(fname, std::ios::out | std::ios::trunc);
      if (!file.is_open()) return false;
      std::lock_guard<std::mutex> lk(ioMutex);
      out = Tie(std::cout.rdbuf(), file.rdbuf());
      std::cout.rdbuf(&out);
    } else if (fname.empty() && file.is_open()) {
      std::lock_guard<std::mutex> lk(ioMutex);
      std::cout.rdbuf(out.buf);
      file.close();
    }
    return true;
  }

  // Only the command loop starts the log and logs input, so no lock guards
  // the test of the file.
  void log_input(const std::string& line) {
    if (!file.is_open()) return;
    std::lock_guard<std::mutex> lk(ioMutex);  // not inside an output line
    out.log_input(line);
  }

 private:
  Logger() : out(std::cout.rdbuf(), nullptr) {}
  ~Logger() { start(""); }

  std::ofstream file;
  Tie out;
};

}  // namespace

std::string date_version(const std::string& date) {
  const std::string months("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec");
  std::string month, day, year;
  std::istringstream(date) >> month >> day >> year;
  const std::size_t pos = month.size() == 3 ? months.find(month) : std::string::npos;
  const int monthNumber = pos == std::string::npos ? 0 : 1 + int(pos) / 4;

  char text[16];
  std::snprintf(text, sizeof(text), "%02d%02d%s", std::atoi(day.c_str()) % 100, monthNumber,
                year.size() >= 2 ? year.substr(year.size() - 2).c_str() : "00");
  return text;
}

std::string engine_info() {
  return "Veltrane " + (Version.empty() ? date_version(VELTRANE_BUILD_DATE) : Version) + " 64" +
         "\nid author " + Author;
}

std::ostream& operator<<(std::ostream& os, SyncCout sc) {
  if (sc == IO_LOCK) ioMutex.lock();
  if (sc == IO_UNLOCK) ioMutex.unlock();
  return os;
}

bool start_logger(const std::string& fname) { return Logger::instance().start(fname); }

void log_input(const std::string& line) { Logger::instance().log_input(line); }

bool output_failed() {
  std::lock_guard<std::mutex> lk(ioMutex);
  return !std::cout.flush();
}
