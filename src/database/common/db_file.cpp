// File names and the database writer. The writer buffers up to a megabyte and writes
// with the system call directly (a longer stretch goes out without the buffer); a failed
// or interrupted (a stop signal: file_guard.h) "make" leaves no temporary file (the writer or the
// signal guard removes it) and never a truncated database.
#include "database/common/db_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "database/common/file_guard.h"

namespace Trovik::Common {

namespace {
constexpr std::size_t BUFFER_SIZE = 1 << 20;
}

DatabaseFile::DatabaseFile(const std::string& t) : target(t) {
  const std::size_t slash = t.rfind('/');
  temporary = (slash == std::string::npos ? "" : t.substr(0, slash + 1)) + ".trovik-XXXXXX";
  fd = FileGuard::create_temporary(&temporary[0], guard);
  if (fd < 0) {
    temporary.clear();
    return;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  buffer.reserve(BUFFER_SIZE);
}

DatabaseFile::~DatabaseFile() { discard(); }

void DatabaseFile::put(const std::uint8_t* data, std::size_t n) {
  written += n;
  if (buffer.size() + n > BUFFER_SIZE)
    flush();
  if (n >= BUFFER_SIZE)
    write_out(data, n);  // a long stretch goes out as it is
  else
    buffer.insert(buffer.end(), data, data + n);
}

void DatabaseFile::flush() {
  write_out(buffer.data(), buffer.size());
  buffer.clear();
}

// Writes bytes out; a failed write marks the file failed.
void DatabaseFile::write_out(const std::uint8_t* p, std::size_t left) {
  while (left > 0 && !failed && fd >= 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      failed = true;
    else {
      p += n;
      left -= std::size_t(n);
    }
  }
}

bool DatabaseFile::finish() {
  if (fd < 0)
    return false;
  flush();
  failed |= ::close(fd) != 0;
  fd = -1;
  return !failed;
}

bool DatabaseFile::install(bool exchange) {
  if (failed || temporary.empty())
    return false;
  struct stat st;
  if (exchange && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
    ::unlink(temporary.c_str());  // the name now holds the file replaced
  else if (std::rename(temporary.c_str(), target.c_str()) != 0)
    return false;
  release();
  return true;
}

bool DatabaseFile::install_new() {
  if (failed || temporary.empty() ||
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return false;
  release();
  return true;
}

void DatabaseFile::release() {
  FileGuard::release_temporary(guard);
  guard = -1;
  temporary.clear();
}

void DatabaseFile::discard() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
  if (!temporary.empty())
    ::unlink(temporary.c_str());
  release();
}

bool read_file_name(std::istream& is, std::string& name) {
  if ((is >> std::ws).peek() == '"')
    return bool(is >> std::quoted(name));
  return bool(is >> name);
}

std::string file_name_word(const std::string& name) {
  if (name.find_first_of(" \t\n\r\f\v") == std::string::npos && (name.empty() || name[0] != '"'))
    return name;
  std::ostringstream os;
  os << std::quoted(name);
  return os.str();
}

}  // namespace Trovik::Common
