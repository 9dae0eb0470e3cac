// The checksums by which an index knows its database: one per block of DATABASE_BLOCK
// bytes (index_format.h). "make" takes them while it writes the database; the scans that
// use the index check each block they read against them, once per mapping of the file.
#ifndef VELTRANE_DATABASE_INDEX_DATABASE_BLOCKS_H
#define VELTRANE_DATABASE_INDEX_DATABASE_BLOCKS_H

#include <xxhash.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "database/common/db_file.h"

namespace Trovik::Indexing {

// Passes the database's bytes on to `next` and takes the checksum of each block.
class BlockHasher : public Common::RecordWriter {
 public:
  explicit BlockHasher(Common::RecordWriter& next);
  ~BlockHasher() override;
  BlockHasher(const BlockHasher&) = delete;
  BlockHasher& operator=(const BlockHasher&) = delete;
  void put(const std::uint8_t* data, std::size_t size) override;
  // The checksums of the blocks of every byte put so far.
  std::vector<std::uint64_t> hashes() const;

 private:
  Common::RecordWriter& next;
  XXH3_state_t* state;
  std::size_t inBlock = 0;  // bytes of the current block put
  std::vector<std::uint64_t> done;
};

// The blocks of one mapped database as an index knows them, and which of them have been
// checked. Any thread may check, several at once; a block is hashed by one of them.
class BlockChecks {
 public:
  BlockChecks(const std::uint16_t* db, std::uint64_t words, const std::uint64_t* hashes);
  // True when every block that holds a word of [from, to) is as the index knows it;
  // those not yet checked are checked now (or waited for, when another thread is at it).
  bool fit(std::uint64_t from, std::uint64_t to);
  // True when a block checked so far was found changed.
  bool failed() const { return changed.load(std::memory_order_relaxed); }

 private:
  enum : std::uint8_t { UNCHECKED, CHECKING, GOOD, BAD };
  const std::uint8_t* bytes;
  std::uint64_t size;
  std::vector<std::uint64_t> expected;
  std::unique_ptr<std::atomic<std::uint8_t>[]> state;
  std::atomic<bool> changed{false};
};

}  // namespace Trovik::Indexing

#endif
