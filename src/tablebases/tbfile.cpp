// Opening and mapping table files. Files are never read through the stream: it
// only tells that the file exists; the contents are reached through a
// read-only shared mapping of the whole file.
#include "tablebases/tbfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>

namespace Tablebases {

std::string TBFile::Paths;

// Unmaps the file, if any.
void Mapping::reset() {
  if (baseAddress) munmap(baseAddress, mapping);
  baseAddress = nullptr;
  mapping = 0;
}

// Takes over a mapping made by mmap.
void Mapping::assign(void* address, std::uint64_t size) {
  reset();
  baseAddress = address;
  mapping = size;
}

// True when path names an existing regular file.
static bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string existing_directories(const std::string& paths) {
  std::set<std::string> seen;
  std::string kept;
  std::stringstream ss(paths);
  std::string dir;
  struct stat st;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && seen.insert(dir).second)
      kept += (kept.empty() ? "" : ":") + dir;
  return kept;
}

// Opens the first regular file named name among the directories of Paths.
TBFile::TBFile(const std::string& name) {
  std::stringstream ss(Paths);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    std::string path = dir + "/" + name;
    if (!is_regular_file(path)) continue;
    stream.open(path, std::ios::in | std::ios::binary);
    if (stream.is_open()) {
      fname = path;
      return;
    }
  }
}

// Prints the message for a table file that cannot be used.
void report_corrupted(const std::string& fname) {
  std::cerr << "Corrupted table in file " << fname << std::endl;
}

// Maps the file and checks its magic; returns the bytes after the magic or null.
const std::uint8_t* TBFile::map(Mapping& m, const std::uint8_t* magic) {
  stream.close();
  m.reset();
  int fd = ::open(fname.c_str(), O_RDONLY);
  if (fd == -1) return nullptr;  // vanished since registration: no table
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < 4) {  // too short even for the magic: a truncated file, not a mapping failure
    ::close(fd);
    report_corrupted(fname);
    return nullptr;
  }
  void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  const int mapError = errno;
  ::close(fd);
  if (address == MAP_FAILED) {  // reported once: the entry is not mapped again
    std::cerr << "Could not mmap() " << fname << ": " << std::strerror(mapError)
              << "; the table is not used" << std::endl;
    return nullptr;
  }
  m.assign(address, size);
  if (std::memcmp(m.data(), magic, 4) != 0) {
    report_corrupted(fname);
    m.reset();
    return nullptr;
  }
  return m.data() + 4;
}

}  // namespace Tablebases
