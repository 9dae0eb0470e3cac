// Files of the game database: the file names commands are given, and the buffered
// writer of database records, which writes to a temporary file beside the target and
// renames it over the target only when the whole database has been written.
#ifndef VELTRANE_DATABASE_COMMON_DB_FILE_H
#define VELTRANE_DATABASE_COMMON_DB_FILE_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Trovik::Common {

// Reads the file name a command is given: a word, or a text in double quotes for a name
// with white space (inside, a backslash makes the character after it plain). False when
// there is none.
bool read_file_name(std::istream& is, std::string& name);

// The file name as read_file_name reads it back: quoted when it holds white space or
// opens with a double quote, else as it is.
std::string file_name_word(const std::string& name);

// Receives the bytes of the database records.
class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  virtual void put(const std::uint8_t* data, std::size_t size) = 0;
};

// Collects records in memory (tests, tools).
class MemoryWriter : public RecordWriter {
 public:
  void put(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
  }
  std::vector<std::uint8_t> bytes;
};

// Writes records through a buffer to a temporary file in the target's directory;
// finish() flushes and closes it, install() renames it over the target, and the
// destructor removes the temporary file unless it was installed; so does a stop signal
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ) or a SIGBUS from a shrinking input file
// (see file_guard.h).
class DatabaseFile : public RecordWriter {
 public:
  explicit DatabaseFile(const std::string& target);
  ~DatabaseFile() override;
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;

  bool is_open() const { return fd >= 0; }
  void put(const std::uint8_t* data, std::size_t size) override;
  // Flushes and closes; false when a write or the close failed.
  bool finish();
  // Renames the finished file over the target; false when that failed. With `exchange`,
  // a regular file in the target's place swaps names with the finished one and is then
  // removed: this spares the flush to disk that some file systems (ext4) force when a
  // file is renamed over another, so it suits files that are checked when read.
  bool install(bool exchange = false);
  // Gives the finished file the target's name only where no file has it; false (errno
  // EEXIST when a file has it) when that failed.
  bool install_new();
  // The file's name while it is not installed (it may be read once finished).
  const std::string& temporary_name() const { return temporary; }
  // Bytes handed over so far.
  std::uint64_t size() const { return written; }
  // True once a write has failed (a full disk): the bytes handed over after it are lost.
  bool write_failed() const { return failed; }
  // Closes and removes the temporary file.
  void discard();

 private:
  void flush();
  // The temporary file is gone or has the target's name: no longer guarded.
  void release();
  void write_out(const std::uint8_t* data, std::size_t size);

  std::string target, temporary;
  int fd = -1;
  int guard = -1;  // the temporary file's ticket with the signal guard
  bool failed = false;
  std::uint64_t written = 0;
  std::vector<std::uint8_t> buffer;
};

}  // namespace Trovik::Common

#endif
