// The files the server serves: the database, its index and the PGN file the index names,
// mapped together as one generation. Each request takes the current generation after a
// look at the files (stat): a file replaced (as "make" replaces it) or rewritten gives a
// new generation, opened and checked as at start, while the requests under way finish on
// the old one; a database or index cut short in place is not served (the requests get the reason) until
// it is whole again or made anew. A cut that a read ran into (the file guard then puts
// zeros in place of the lost pages) makes what was read worthless and the files looked
// at again.
#ifndef VELTRANE_SERVER_SERVED_FILES_H
#define VELTRANE_SERVER_SERVED_FILES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "database/commands/games.h"
#include "database/common/mapped_file.h"
#include "database/index/index.h"

namespace Server {

// What stat() says of a file, as far as a change shows.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  bool operator==(const FileStamp& o) const;
};

struct Generation {
  Trovik::Common::MappedFile file;  // the database
  std::shared_ptr<const Trovik::Indexing::Index> index;  // null: queries replay every game
  Trovik::Commands::PgnFile pgn;
  std::string noGames;  // why the games' text cannot be written, or empty
  std::uint64_t number = 0;
  unsigned long cuts = 0;  // the guard's count of cuts when opened
  std::string pgnPath;  // the PGN file the index names, or empty
  FileStamp database, indexFile, pgnFile;
};

class ServedFiles {
 public:
  // The database at path, its index checked on `threads` threads.
  ServedFiles(std::string path, std::size_t threads);

  // Opens the first generation; false with the reason. warning: the index's warning.
  bool open(std::string& error, std::string& warning);
  // The generation to serve a request with, or null with the reason it cannot be served.
  std::shared_ptr<const Generation> current(std::string& why);

  // Why a read that began when the guard's count was `cuts` is worthless, or "" when no
  // file was cut meanwhile.
  static std::string cut_since(unsigned long cuts);

 private:
  std::shared_ptr<Generation> load(std::string& error, std::string& warning);

  const std::string path;
  const std::size_t threads;
  std::mutex mutex;
  std::shared_ptr<const Generation> generation;
  std::uint64_t opened = 0;
};

}  // namespace Server

#endif
