// The database file and its index as the command loop keeps them from one query to the
// next (and a one-shot command to its end, when the process takes the mappings down for
// less than unmapping them costs: each page's entry taken down and the address caches of
// every core the threads ran on flushed): a second query on the same database maps and
// checks nothing while both files are unchanged (the same device, inode, size and
// modification time, looked at with stat() at every query). A file replaced (as "make"
// replaces it, by renaming a new one over it) or rewritten is mapped and checked afresh.
// Only the last database is kept.
#ifndef VELTRANE_DATABASE_SCAN_KEPT_FILES_H
#define VELTRANE_DATABASE_SCAN_KEPT_FILES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Trovik::Indexing {
class Index;
}  // namespace Trovik::Indexing

namespace Trovik::Scan {

// Maps the database file at path as map_file does (same message on failure) and refuses
// one whose bytes are not a database's (not_a_database gives the message), or hands out
// the kept mapping of that file when it is unchanged (*fresh false). The mapping is the
// keeper's.
std::string map_kept(const std::string& path, void** base, std::size_t* size, bool* fresh);

// The index of the database that map_kept handed out last, opened and checked for the
// parts asked for as Index::open does it, or the kept one while it is unchanged and has
// those parts; null with the reason (as Index::open gives it) when there is none that fits.
std::shared_ptr<const Indexing::Index> kept_index(const std::string& path,
                                                  const std::uint16_t* words, std::uint64_t count,
                                                  std::string& why, std::size_t threads,
                                                  unsigned parts);

}  // namespace Trovik::Scan

#endif
