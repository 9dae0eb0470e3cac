// The database's block checksums.
#include "database/index/database_blocks.h"

#include <algorithm>
#include <thread>

#include "database/format/index_format.h"

namespace Trovik::Indexing {

BlockHasher::BlockHasher(Common::RecordWriter& n) : next(n), state(XXH3_createState()) {
  XXH3_64bits_reset(state);
}

BlockHasher::~BlockHasher() { XXH3_freeState(state); }

void BlockHasher::put(const std::uint8_t* data, std::size_t size) {
  next.put(data, size);
  // Cuts the data at block borders, wherever the calls fall: with 10 bytes left in a block, a put
  // of 12 closes it and starts the next with 2. inBlock stays below DATABASE_BLOCK between rounds,
  // so n is never 0.
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min(size - at, Format::DATABASE_BLOCK - inBlock);
    XXH3_64bits_update(state, data + at, n);
    at += n, inBlock += n;
    if (inBlock == Format::DATABASE_BLOCK) {
      done.push_back(XXH3_64bits_digest(state));
      XXH3_64bits_reset(state);
      inBlock = 0;
    }
  }
}

std::vector<std::uint64_t> BlockHasher::hashes() const {
  std::vector<std::uint64_t> all = done;
  // A last block that is not full gets a checksum too. Taking the digest leaves the state as it
  // is, so more bytes can still be put.
  if (inBlock)
    all.push_back(XXH3_64bits_digest(state));
  return all;
}

BlockChecks::BlockChecks(const std::uint16_t* db, std::uint64_t words, const std::uint64_t* hashes)
    : bytes(reinterpret_cast<const std::uint8_t*>(db)), size(words * 2),
      expected(hashes, hashes + Format::database_blocks(words * 2)),
      state(new std::atomic<std::uint8_t>[expected.size()]) {
  for (std::size_t b = 0; b < expected.size(); ++b)
    state[b].store(UNCHECKED, std::memory_order_relaxed);
}

bool BlockChecks::fit(std::uint64_t from, std::uint64_t to) {
  to = std::min(to, size / 2);
  // An empty range reads no block, so the answer is whether any block has failed so far.
  if (from >= to)
    return !failed();
  bool fits = true;
  // Word indexes become bytes; the - 1 keeps a range that ends on a block border out of the next
  // block.
  for (std::size_t b = std::size_t(from * 2 / Format::DATABASE_BLOCK);
       b <= (to * 2 - 1) / Format::DATABASE_BLOCK; ++b) {
    std::uint8_t s = state[b].load(std::memory_order_acquire);
    // One thread wins the exchange and hashes; for the others it loads the current state into s,
    // which the wait below relies on.
    if (s == UNCHECKED && state[b].compare_exchange_strong(s, CHECKING, std::memory_order_acquire)) {
      s = Format::database_block_hash(bytes, size, b) == expected[b] ? GOOD : BAD;
      // Set before the release store, so a thread that reads BAD also sees failed() as true.
      if (s == BAD)
        changed.store(true, std::memory_order_relaxed);
      state[b].store(s, std::memory_order_release);
    }
    while (s == CHECKING) {  // another thread hashes it: a matter of microseconds
      std::this_thread::yield();
      s = state[b].load(std::memory_order_acquire);
    }
    fits &= s == GOOD;
  }
  return fits;
}

}  // namespace Trovik::Indexing
