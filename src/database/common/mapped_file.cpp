// Read-only file mappings, each watched by the signal guard while it lasts.
#include "database/common/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "database/common/file_guard.h"

namespace Trovik::Common {

namespace {
// The bytes of an empty file: not null (null marks "no file"), never read.
alignas(8) const std::uint8_t EmptyFile[8] = {};
}  // namespace

// The source is left empty, so its destructor unmaps nothing. The guard's watch goes by address,
// which a move does not change, so it needs no update.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : base(std::exchange(other.base, nullptr)), length(std::exchange(other.length, 0)),
      mapped(std::exchange(other.mapped, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // A move onto itself would unmap the file and then keep only nulls.
  if (this != &other) {
    unmap();
    base = std::exchange(other.base, nullptr);
    length = std::exchange(other.length, 0);
    mapped = std::exchange(other.mapped, false);
  }
  return *this;
}

// Each failure after the open only sets fault and reason, so that all paths reach the one close;
// reason is taken from errno at once, before another call can change it.
MappedFile::Fault MappedFile::map(const char* path, std::string& reason) {
  unmap();
  // O_NONBLOCK: opening a FIFO must not wait for a writer before fstat() can refuse it.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return NOT_OPENED;
  }
  struct stat st;
  Fault fault = NONE;
  void* at = nullptr;
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    fault = NOT_STATED;
  } else if (S_ISDIR(st.st_mode)) {
    reason = std::strerror(EISDIR);
    fault = DIRECTORY;
  } else if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    fault = NOT_REGULAR;
  } else if (st.st_size > 0) {
    at = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
      reason = std::strerror(errno);
      fault = NOT_MAPPED;
    }
  }
  ::close(fd);
  // A mapping outlasts its descriptor, so closing it above loses nothing.
  if (fault != NONE)
    return fault;
  // Without a fault, at is null only for an empty file, since mmap refuses a length of 0.
  mapped = at != nullptr;
  base = mapped ? static_cast<const std::uint8_t*>(at) : EmptyFile;
  length = mapped ? std::size_t(st.st_size) : 0;
  if (mapped)
    FileGuard::watch_mapping(base, length, path);
  return NONE;
}

void MappedFile::unmap() {
  if (mapped) {
    // The watch ends first: once unmapped, the address range may be given to another mapping, and
    // a SIGBUS there would be blamed on this file.
    FileGuard::unwatch_mapping(base);
    ::munmap(const_cast<std::uint8_t*>(base), length);
  }
  // Back to the empty state, so a second call or the destructor does nothing.
  base = nullptr;
  length = 0;
  mapped = false;
}

std::string map_file(const char* path, MappedFile& file) {
  std::string reason;
  if (file.map(path, reason) != MappedFile::NONE)
    return std::string("Could not mmap() ") + path + ": " + reason;
  return "";
}

}  // namespace Trovik::Common
