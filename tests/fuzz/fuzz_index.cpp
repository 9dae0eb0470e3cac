// Fuzz target: the index reader on any bytes, for a database made at start from a few
// games. Each input is tried as it is and again with its checksums made to fit, so that
// the checks behind them are reached; an index that is accepted is read through, and
// its checks of the database's blocks pass.
// A seed: the index that "make" writes for the games below saved as games.pgn (an index
// of another database is refused before most of the checks).
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/index/index.h"
#include "database/index/writer.h"
#include "database/format/index_format.h"
#include "database/commands/make.h"
#include "database/pgn/import.h"
#include "app/startup.h"
#include "../index_seal.h"

using Trovik::Common::MemoryWriter;
using Trovik::Format::IndexHeader;
using Trovik::Indexing::BlockHasher;
using Trovik::Indexing::GameHeader;
using Trovik::Indexing::IdList;
using Trovik::Indexing::Index;
using Trovik::Indexing::IndexWriter;
using Trovik::Pgn::ImportOptions;
using Trovik::Pgn::MakeStats;
using Trovik::Pgn::build_database;

namespace {

const char* const Games =
    "[Event \"a\"]\n[White \"X\"]\n[Black \"Y\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n"
    "[Event \"b\"]\n[Date \"2001.02.03\"]\n\n1. d4 d5 2. c4 dxc4 0-1\n\n"
    "1. f4 e5 2. fxe5 d6 3. exd6 Bxd6 4. g3 Qg5 5. Nf3 Qxg3+ 6. hxg3 Bxg3# 0-1\n\n"
    "[Event \"c\"]\n[White \"x\"]\n[Black \"Y\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n";

struct Database {
  std::vector<std::uint16_t> words;
};

// Reads everything an accepted index offers.
void read_through(const Index& idx) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < idx.games(); ++i) {
    const GameHeader& h = idx.header(i);
    if (h.pgnLength > idx.pgn_size() || h.pgnOffset > idx.pgn_size() - h.pgnLength)
      std::abort();
    for (const auto& t : idx.tags(i))
      total += t.first.size() + t.second.size();
    for (std::uint32_t id : {h.white, h.black, h.event, h.site, h.round})
      total += idx.string(id).size();
    if (idx.game_at_or_after(idx.facts(i).record) != i)
      std::abort();
    total += std::size_t(idx.text_hash(i) & 1);
    // A copy's first copy is an earlier game that copies none.
    const std::size_t first = idx.first_copy(i);
    if (first > i || idx.first_copy(first) != first)
      std::abort();
  }
  // The database is the one the index was made for: every block fits.
  if (!idx.database_fits(0, ~std::uint64_t(0)) || idx.database_changed())
    std::abort();
  for (const IdList& ids : {idx.players(), idx.events(), idx.sites()})
    for (std::uint32_t id : ids)
      total += idx.string(id).size();
  total += idx.pgn_path().size();
  if (total == std::size_t(-1))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Database db = [] {
    init_tables();
    Trovik::Commands::init();
    MemoryWriter out;
    MakeStats stats;
    IndexWriter writer("games.pgn", std::strlen(Games));
    ImportOptions options;
    options.index = &writer;
    BlockHasher hashed(out);
    build_database(Games, Games + std::strlen(Games), 0, hashed, stats, options);
    writer.set_database_blocks(hashed.hashes());
    Database d;
    d.words.resize(out.bytes.size() / 2);
    std::memcpy(d.words.data(), out.bytes.data(), d.words.size() * 2);
    writer.confirm_copies(d.words.data(), 1);
    return d;
  }();
  std::vector<std::uint64_t> aligned((size + 7) / 8 + 1);
  std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(aligned.data());
  if (size)
    std::memcpy(bytes, data, size);
  std::string why;
  for (int pass = 0; pass < 2; ++pass) {
    Index idx;
    if (idx.attach(bytes, size, db.words.data(), db.words.size(), why))
      read_through(idx);
    if (size < sizeof(IndexHeader))
      break;
    seal_index(bytes, size);
  }
  return 0;
}
