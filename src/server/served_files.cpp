// Generations of the served files: stamps, the look before each request, reopening.
#include "server/served_files.h"

#include <sys/stat.h>

#include "database/common/file_guard.h"
#include "database/format/db_shape.h"
#include "database/scan/index_use.h"
#include "server/http_server.h"

using Trovik::Common::map_file;
using Trovik::Format::not_a_database;
using Trovik::Scan::open_index;
namespace FileGuard = Trovik::Common::FileGuard;

namespace Server {

namespace {

// A file that stat cannot reach gives the default stamp, and two such stamps are equal, so a
// database without an index is not reopened on every request.
FileStamp stamp_of(const std::string& path) {
  struct stat st;
  FileStamp s;
  if (::stat(path.c_str(), &st) != 0)
    return s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// Why a file that was `before` is not to be read now that it is `now`: cut short in place.
std::string cut_short(const std::string& path, const FileStamp& before, const FileStamp& now) {
  // The same inode with fewer bytes is a cut, as 1000 bytes become 600; a replacement has another
  // inode and goes on to be loaded.
  if (!before.exists || !now.exists || before.device != now.device || before.inode != now.inode ||
      now.size >= before.size)
    return "";
  return path + " was cut short while served (" + std::to_string(now.size) + " of " +
         std::to_string(before.size) + " bytes); it is served again once it is whole or made anew";
}

}  // namespace

bool FileStamp::operator==(const FileStamp& o) const {
  return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
         modified == o.modified;
}

ServedFiles::ServedFiles(std::string file, std::size_t threadCount)
    : path(std::move(file)), threads(threadCount) {}

// The cut count and stamps are taken before the files are mapped: a change in between then leaves
// an older stamp, which the next current() sees as a difference. Taken afterwards, they could
// describe newer files than the ones mapped.
std::shared_ptr<Generation> ServedFiles::load(std::string& error, std::string& warning) {
  auto g = std::make_shared<Generation>();
  g->cuts = FileGuard::cut_count();
  g->database = stamp_of(path);
  g->indexFile = stamp_of(path + ".idx");
  error = map_file(path.c_str(), g->file);
  if (error.empty())
    error = not_a_database(path, g->file.bytes(), g->file.size());
  if (!error.empty())
    return nullptr;
  const auto* words = reinterpret_cast<const std::uint16_t*>(g->file.bytes());
  g->index = open_index(path, words, g->file.size() / 2, warning, threads);
  if (g->index) {
    g->pgnPath = g->index->pgn_path();
    g->pgnFile = stamp_of(g->pgnPath);
  }
  // The games' text needs the index and the PGN file it names; queries do without.
  if (!g->index)
    g->noGames = g->file.size() ? "the database has no index that fits it; run make again" : "";
  else
    g->pgn.map(*g->index, g->noGames);
  // The number is part of the key by which query runs are shared, so a query on new files never
  // joins a run on older ones.
  g->number = ++opened;
  return g;
}

bool ServedFiles::open(std::string& error, std::string& warning) {
  FileGuard::survive_cuts();
  std::shared_ptr<Generation> g = load(error, warning);
  if (g && !g->noGames.empty() && g->index)
    warning += (warning.empty() ? "" : "\n") + ("Cannot write games: " + g->noGames);
  std::lock_guard<std::mutex> lock(mutex);
  generation = g;
  return g != nullptr;
}

// Needs an earlier successful open(), since the generation is dereferenced unchecked. The lock is
// held through a reload, so requests arriving together open the files once and the others find the
// new generation.
std::shared_ptr<const Generation> ServedFiles::current(std::string& why) {
  const FileStamp database = stamp_of(path), indexFile = stamp_of(path + ".idx");
  std::lock_guard<std::mutex> lock(mutex);
  const Generation& g = *generation;
  // A PGN file changed only takes the games' text away (the new generation says why).
  const FileStamp pgnFile = g.pgnPath.empty() ? FileStamp{} : stamp_of(g.pgnPath);
  if (g.cuts == FileGuard::cut_count() && g.database == database && g.indexFile == indexFile &&
      g.pgnFile == pgnFile)
    return generation;
  // A cut is looked for before loading, and the old generation stays, so later requests still
  // compare with the full size and are refused until the file regains it or is replaced.
  why = cut_short(path, g.database, database);
  if (why.empty())
    why = cut_short(path + ".idx", g.indexFile, indexFile);
  if (!why.empty())
    return nullptr;
  std::string error, warning;
  std::shared_ptr<Generation> fresh = load(error, warning);
  if (!fresh) {
    // The old stamps remain after a failed load, so the next request tries again.
    why = error;
    return nullptr;
  }
  log_line("Opened " + path + " anew" + (warning.empty() ? "" : ": " + warning));
  generation = fresh;
  return generation;
}

// The caller must take the count before its read begins; a cut of any guarded file in between
// changes it.
std::string ServedFiles::cut_since(unsigned long cuts) {
  if (FileGuard::cut_count() == cuts)
    return "";
  return FileGuard::last_cut() + " was cut short while it was read";
}

}  // namespace Server
