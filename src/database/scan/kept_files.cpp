// The kept database and index. The index is kept once per set of parts asked for, each a
// mapping checked for exactly those parts, so that a query is given the index it would
// get from a fresh open (a query of header conditions alone reads the header records
// only). A failed open is kept too, with its reason, until the index file changes. The
// files are looked at before they are opened: a file replaced in between is then seen
// as changed at the next query, never the other way round.
#include "database/scan/kept_files.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

#include "database/common/mapped_file.h"
#include "database/format/db_shape.h"
#include "database/index/index.h"

namespace Trovik::Scan {

namespace {

// What stat() tells of a file that shows whether it changed.
struct Stamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified = {};

  explicit Stamp(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
      return;
    exists = true;
    device = st.st_dev;
    inode = st.st_ino;
    size = st.st_size;
    modified = st.st_mtim;
  }
  Stamp() = default;
  bool operator==(const Stamp& o) const {
    return exists && o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

struct IndexOpen {
  std::shared_ptr<const Indexing::Index> index;  // null when it did not open
  std::string why;
};

// The database file handed out last, with its indexes.
struct KeptFiles {
  std::mutex mutex;
  std::string path;
  Stamp stamp;
  Common::MappedFile database;
  Stamp indexStamp;
  std::map<unsigned, IndexOpen> indexes;  // by the parts asked for
};

// Never destroyed: the mappings end with the process.
KeptFiles& kept() {
  static KeptFiles* const k = new KeptFiles;
  return *k;
}

}  // namespace

std::string map_kept(const std::string& path, void** base, std::size_t* size, bool* fresh) {
  KeptFiles& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  const Stamp now(path);
  *fresh = !(k.database.bytes() && path == k.path && now == k.stamp);
  if (*fresh) {
    Common::MappedFile file;
    std::string error = Common::map_file(path.c_str(), file);
    if (error.empty())
      error = Format::not_a_database(path, file.bytes(), file.size());
    if (!error.empty())
      return error;
    k.indexes.clear();  // checked against the database they were opened with
    k.path = path;
    k.stamp = now;
    k.database = std::move(file);
  }
  *base = const_cast<std::uint8_t*>(k.database.bytes());
  *size = k.database.size();
  return "";
}

std::shared_ptr<const Indexing::Index> kept_index(const std::string& path,
                                                  const std::uint16_t* words, std::uint64_t count,
                                                  std::string& why, std::size_t threads,
                                                  unsigned parts) {
  KeptFiles& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  // peer: another index of the same file on the same mapping, whose checks of the
  // database's blocks the new one shares.
  auto fresh = [&](const Indexing::Index* peer) {
    auto index = std::make_shared<Indexing::Index>();
    IndexOpen o;
    if (index->open(path, words, count, o.why, threads, parts)) {
      if (peer)
        index->share_checks(*peer);
      o.index = std::move(index);
    }
    return o;
  };
  const bool keptDatabase = static_cast<const void*>(words) == k.database.bytes() && path == k.path;
  if (!keptDatabase) {  // not the kept database: nothing to keep
    IndexOpen o = fresh(nullptr);
    why = o.why;
    return o.index;
  }
  const Stamp now(Indexing::index_name(path));
  if (!(now == k.indexStamp)) {
    k.indexes.clear();
    k.indexStamp = now;
  }
  auto it = k.indexes.find(parts);
  if (it == k.indexes.end()) {
    const Indexing::Index* peer = nullptr;
    for (const auto& other : k.indexes)
      peer = other.second.index ? other.second.index.get() : peer;
    it = k.indexes.emplace(parts, fresh(peer)).first;
  }
  // An index whose database a scan found changed is refused from then on.
  if (it->second.index && it->second.index->database_changed())
    it->second = {nullptr,
                  "the index file " + it->second.index->path() + " " + Indexing::FOREIGN_INDEX};
  why = it->second.why;
  return it->second.index;
}

}  // namespace Trovik::Scan
