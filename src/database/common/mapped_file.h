// A whole regular file mapped read-only, for as long as the MappedFile holds it: the
// PGN file "make" reads, the database a query scans, its index and the PGN file "games"
// copies from. While mapped, a SIGBUS from the file shrinking ends the program with a
// message naming it (see file_guard.h).
#ifndef VELTRANE_DATABASE_COMMON_MAPPED_FILE_H
#define VELTRANE_DATABASE_COMMON_MAPPED_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace Trovik::Common {

class MappedFile {
 public:
  // Why a file could not be mapped.
  enum Fault { NONE, NOT_OPENED, NOT_STATED, DIRECTORY, NOT_REGULAR, NOT_MAPPED };

  MappedFile() = default;
  ~MappedFile() { unmap(); }
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file at path in place of the one held. An empty file gives size 0 and bytes
  // that are not null but must not be read. A file that is not regular (a FIFO) is refused
  // without being waited on. On failure nothing is held and `reason` says why in the
  // system's words ("not a regular file" for one that is neither a folder nor regular).
  Fault map(const char* path, std::string& reason);
  // Lets the file go (nothing when none is held).
  void unmap();

  // The file's bytes, null when none is held.
  const std::uint8_t* bytes() const { return base; }
  std::size_t size() const { return length; }

 private:
  const std::uint8_t* base = nullptr;
  std::size_t length = 0;
  bool mapped = false;  // base is a mapping (not the stand-in of an empty file)
};

// Maps the file at path as MappedFile::map does; "" on success, else the message
// "Could not mmap() <path>: <reason>".
std::string map_file(const char* path, MappedFile& file);

}  // namespace Trovik::Common

#endif
