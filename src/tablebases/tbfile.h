// Table files on disk: the directory list of the last registry build, opening a
// table by name in the first directory that holds it, and read-only memory
// mappings of whole files with the magic number checked. A mapping is owned by
// the registry entry that made it and released when that entry goes away.
#ifndef VELTRANE_TABLEBASES_TBFILE_H
#define VELTRANE_TABLEBASES_TBFILE_H

#include <cstdint>
#include <fstream>
#include <string>

namespace Tablebases {

// A read-only mapping of a whole file; unmapped on destruction or reset.
class Mapping {
 public:
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { reset(); }

  // Unmaps the file, if any.
  void reset();
  // Takes over a mapping made by mmap.
  void assign(void* address, std::uint64_t size);

  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(baseAddress); }
  std::uint64_t size() const { return mapping; }

 private:
  void* baseAddress = nullptr;
  std::uint64_t mapping = 0;
};

// One table file, looked up by name in the directories of TBFile::Paths.
class TBFile {
 public:
  // The ':'-separated directory list given to the last registry build.
  static std::string Paths;

  // Opens the first regular file named name among the directories of Paths.
  explicit TBFile(const std::string& name);

  // True when some directory holds the file.
  bool is_open() const { return stream.is_open(); }

  // Maps the file into m and checks its first four bytes against magic; returns
  // a pointer just past the magic, or null (with a message) for a bad file.
  const std::uint8_t* map(Mapping& m, const std::uint8_t* magic);

  std::string fname;  // the full path that was opened

 private:
  std::ifstream stream;
};

// The directories of a ':'-separated list that exist, each once, in their order:
// a list of thousands of names then costs one look each, not one per table.
std::string existing_directories(const std::string& paths);

// Prints the message for a table file that cannot be used.
void report_corrupted(const std::string& fname);

}  // namespace Tablebases

#endif
