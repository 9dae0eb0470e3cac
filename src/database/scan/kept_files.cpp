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

#include "database/common/db_file.h"
#include "database/format/db_shape.h"
#include "database/index/index.h"

namespace Trovik {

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
  std::shared_ptr<const Index> index;  // null when it did not open
  std::string why;
};

struct Kept {
  std::mutex mutex;
  std::string path;
  Stamp stamp;
  void* base = nullptr;
  std::uint64_t mapping = 0;
  std::size_t size = 0;
  Stamp indexStamp;
  std::map<unsigned, IndexOpen> indexes;  // by the parts asked for
};

// Never destroyed: the mappings end with the process.
Kept& kept() {
  static Kept* const k = new Kept;
  return *k;
}

}  // namespace

std::string map_kept(const std::string& path, void** base, std::size_t* size, bool* fresh) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  const Stamp now(path);
  *fresh = !(k.base && path == k.path && now == k.stamp);
  if (*fresh) {
    void* b = nullptr;
    std::uint64_t m = 0;
    std::size_t s = 0;
    std::string error = mem_map(path.c_str(), &b, &m, &s);
    if (error.empty() && !(error = not_a_database(path, static_cast<const std::uint8_t*>(b), s)).empty())
      mem_unmap(b, m);
    if (!error.empty())
      return error;
    k.indexes.clear();  // checked against the database they were opened with
    mem_unmap(k.base, k.mapping);
    k.path = path;
    k.stamp = now;
    k.base = b;
    k.mapping = m;
    k.size = s;
  }
  *base = k.base;
  *size = k.size;
  return "";
}

std::shared_ptr<const Index> kept_index(const std::string& path, const std::uint16_t* words,
                                        std::uint64_t count, std::string& why,
                                        std::size_t threads, unsigned parts) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  // peer: another index of the same file on the same mapping, whose checks of the
  // database's blocks the new one shares.
  auto fresh = [&](const Index* peer) {
    auto index = std::make_shared<Index>();
    IndexOpen o;
    if (index->open(path, words, count, o.why, threads, parts)) {
      if (peer)
        index->share_checks(*peer);
      o.index = std::move(index);
    }
    return o;
  };
  if (words != k.base || path != k.path) {  // not the kept database: nothing to keep
    IndexOpen o = fresh(nullptr);
    why = o.why;
    return o.index;
  }
  const Stamp now(index_name(path));
  if (!(now == k.indexStamp)) {
    k.indexes.clear();
    k.indexStamp = now;
  }
  auto it = k.indexes.find(parts);
  if (it == k.indexes.end()) {
    const Index* peer = nullptr;
    for (const auto& other : k.indexes)
      peer = other.second.index ? other.second.index.get() : peer;
    it = k.indexes.emplace(parts, fresh(peer)).first;
  }
  // An index whose database a scan found changed is refused from then on.
  if (it->second.index && it->second.index->database_changed())
    it->second = {nullptr, "the index file " + it->second.index->path() + " " + FOREIGN_INDEX};
  why = it->second.why;
  return it->second.index;
}

}  // namespace Trovik
