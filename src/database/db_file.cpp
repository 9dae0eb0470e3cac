// File mapping and the database writer. The writer buffers one megabyte at a time and
// writes with the system call directly; an interrupted or failed "make" leaves at most
// the temporary file, which the writer removes, never a truncated database.
#include "database/db_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
constexpr std::size_t BUFFER_SIZE = 1 << 20;
}

void mem_map(const char* path, void** baseAddress, std::uint64_t* mapping, std::size_t* size) {
  int fd = ::open(path, O_RDONLY);
  struct stat st;
  void* base = MAP_FAILED;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0)
    base = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (fd >= 0)
    ::close(fd);
  if (base == MAP_FAILED) {
    std::cerr << "Could not mmap() " << path << std::endl;
    std::cout.flush();
    std::exit(EXIT_FAILURE);
  }
  *baseAddress = base;
  *size = std::size_t(st.st_size);
  *mapping = std::uint64_t(st.st_size);
}

void mem_unmap(void* baseAddress, std::uint64_t mapping) {
  if (baseAddress)
    ::munmap(baseAddress, std::size_t(mapping));
}

DatabaseFile::DatabaseFile(const std::string& t) : target(t) {
  const std::size_t slash = t.rfind('/');
  temporary = (slash == std::string::npos ? "" : t.substr(0, slash + 1)) + ".trovik-XXXXXX";
  fd = ::mkstemp(&temporary[0]);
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
  buffer.insert(buffer.end(), data, data + n);
}

// Writes the buffer out; a failed write marks the file failed.
void DatabaseFile::flush() {
  const std::uint8_t* p = buffer.data();
  std::size_t left = buffer.size();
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
  buffer.clear();
}

bool DatabaseFile::finish() {
  if (fd < 0)
    return false;
  flush();
  failed |= ::close(fd) != 0;
  fd = -1;
  return !failed;
}

bool DatabaseFile::install() {
  if (failed || temporary.empty() || std::rename(temporary.c_str(), target.c_str()) != 0)
    return false;
  temporary.clear();
  return true;
}

void DatabaseFile::discard() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
  if (!temporary.empty())
    ::unlink(temporary.c_str());
  temporary.clear();
}
