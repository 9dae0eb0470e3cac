// A query's use of the game index, shared by "trovik" and the front-ends that run
// queries: the index opened once for a database, and handed to each compiled query.
#ifndef VELTRANE_DATABASE_SCAN_INDEX_USE_H
#define VELTRANE_DATABASE_SCAN_INDEX_USE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "database/index/index.h"
#include "database/query/records.h"

namespace Trovik {

// Opens the index of the database file at path, mapped as `words` 16-bit words, checked
// on up to `threads` threads as far as `parts` (IndexParts) asks: null with the reason
// when there is none that fits it. With `keep` (the commands, on a database that map_kept
// mapped) the index stays open for the next query while unchanged (kept_files.h).
std::shared_ptr<const Index> find_index(const std::string& path, const std::uint16_t* words,
                                        std::uint64_t count, std::string& why,
                                        std::size_t threads, unsigned parts, bool keep);

// The index as find_index opens it for a query: null when there is none that fits, with
// the warning to show ("Warning: ...; every game is replayed"; empty for an empty
// database, which needs no index).
std::shared_ptr<const Index> open_index(const std::string& path, const std::uint16_t* words,
                                        std::uint64_t count, std::string& warning,
                                        std::size_t threads, unsigned parts = INDEX_ALL,
                                        bool keep = false);

// The warning for an index whose database was found changed by a scan that used it
// (ThreadRecord::indexMismatch): the same as open_index gives for an index that does not belong.
std::string changed_database_warning(const Index& index);

// The parts of the index a compiled query needs.
unsigned index_parts(const Query& q);

// Hands the compiled query q (its database attached) the index, which may be null; false
// with the reason of the refusal when q has header conditions or "headers" and there is
// no index, or "headers" names a tag that no game has.
// The header conditions' names are matched on up to `threads` threads. With a null index
// it takes q's index away, for a scan without it.
// When it refuses a "headers" name that no game has, that name goes to *missingTag.
bool use_index(Query& q, std::shared_ptr<const Index> index, std::string& error,
               std::size_t threads = 1, std::string* missingTag = nullptr);

}  // namespace Trovik

#endif
