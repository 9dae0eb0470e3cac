// The index reader: maps the file and accepts it only when its header, its checksums and
// every place its tables point to are sound and it fits the database, so that nothing
// read later can lead outside the file or to a record that is not there.
#include "database/index/index.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "database/format/index_format.h"
#include "database/format/opening_names_text.h"
#include "database/format/record.h"
#include "database/common/work_pool.h"

namespace Trovik::Indexing {

namespace {

// The size in words of the record at word r of the database (to its 0 word), or 0 when
// the record runs past the end.
std::uint64_t record_words(const std::uint16_t* db, std::uint64_t size, std::uint64_t r) {
  for (std::uint64_t x = r + Format::RECORD_HEADER_WORDS; x < size; ++x)
    if (db[x] == 0)
      return x + 1 - r;
  return 0;
}

// True when every id of the table is below `limit`.
bool ids_below(const std::uint32_t* ids, std::size_t n, std::size_t limit) {
  for (std::size_t i = 0; i < n; ++i)
    if (ids[i] >= limit)
      return false;
  return true;
}

// Runs check(part) for every part 0 .. parts - 1 on up to `threads` threads; true when
// every part passed (the parts left stop at the first that fails).
template <typename Check> bool all_pass(std::size_t parts, std::size_t threads, Check check) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> passed{true};
  auto work = [&] {
    for (std::size_t p; passed && (p = next++) < parts;)
      if (!check(p))
        passed = false;
  };
  Common::run_parallel(std::min(threads, parts), [&](std::size_t) { work(); });
  return passed;
}

// The stamp at the start of the openings section.
std::uint64_t opening_stamp(const std::uint8_t* section) {
  std::uint64_t stamp;
  std::memcpy(&stamp, section, sizeof(stamp));
  return stamp;
}

// The tag values one thread checks at a time.
constexpr std::size_t VALUES_PER_PART = 1 << 18;

}  // namespace

Index::~Index() { release(); }

void Index::release() {
  file.unmap();
  gameCount = 0;
  dbChecks.reset();
}

bool Index::open(const std::string& databasePath, const std::uint16_t* db,
                 std::uint64_t dbWords, std::string& why, std::size_t threads, unsigned parts) {
  release();
  const std::string path = index_name(databasePath);
  filePath = path;
  const std::size_t slash = databasePath.rfind('/');
  folder = slash == std::string::npos ? "" : databasePath.substr(0, slash + 1);
  // The pages are brought in by the threads that check them, and only those of the
  // parts asked for (a query of header conditions alone needs a fifth of the file). An
  // index cut short by another program while mapped ends the query with a message.
  std::string reason;
  switch (file.map(path.c_str(), reason)) {
    case Common::MappedFile::NONE:
      break;
    case Common::MappedFile::NOT_OPENED:
      why = "there is no index file " + path;
      return false;
    case Common::MappedFile::NOT_STATED:
    case Common::MappedFile::DIRECTORY:
    case Common::MappedFile::NOT_REGULAR:
      why = "the index file " + path + " is not a regular file";
      return false;
    case Common::MappedFile::NOT_MAPPED:
      why = "the index file " + path + " cannot be read";
      return false;
  }
  if (!file.size()) {
    file.unmap();
    why = "the index file " + path + " cannot be read";
    return false;
  }
  if (!attach(file.bytes(), file.size(), db, dbWords, why, threads, parts)) {
    why = "the index file " + path + " " + why;
    release();
    return false;
  }
  return true;
}

bool Index::attach(const std::uint8_t* bytes, std::size_t size, const std::uint16_t* db,
                   std::uint64_t dbWords, std::string& why, std::size_t threads, unsigned parts) {
  gameCount = 0;
  dbChecks.reset();
  const bool texts = parts & INDEX_TEXTS, copies = parts & INDEX_COPIES;
  const bool tags = parts & INDEX_TAGS, headers = tags || (parts & INDEX_HEADERS);
  const bool withFacts = (parts & INDEX_FACTS) || !headers;  // the records' places come from one
  Format::IndexHeader h;
  if (size < sizeof(h) || reinterpret_cast<std::uintptr_t>(bytes) % 8) {
    why = "is damaged";
    return false;
  }
  std::memcpy(&h, bytes, sizeof(h));
  if (std::memcmp(h.magic, Format::IndexMagic, sizeof(h.magic)) != 0) {
    why = "is not an index file";
    return false;
  }
  if (h.version != Format::INDEX_VERSION) {
    why = "has version " + std::to_string(h.version) + ", not " +
          std::to_string(Format::INDEX_VERSION);
    return false;
  }
  if (h.headerSize != sizeof(h) ||
      h.headerHash != XXH3_64bits(&h, offsetof(Format::IndexHeader, headerHash))) {
    why = "is damaged";
    return false;
  }
  const std::string foreign = FOREIGN_INDEX;
  if (h.databaseBytes != dbWords * 2)
    return why = foreign, false;
  for (const Format::IndexSectionPlace& s : h.sections)
    if (s.offset % 8 || s.offset < sizeof(h) || s.offset > size || s.size > size - s.offset) {
      why = "is damaged";
      return false;
    }
  const Format::IndexSectionPlace* sec = h.sections;
  auto words = [&](int s) { return reinterpret_cast<const std::uint32_t*>(bytes + sec[s].offset); };
  // The tables' sizes must agree with the game count and with each other.
  const std::uint64_t games = h.games;
  const Format::IndexSectionPlace& strings = sec[Format::SECTION_STRINGS];
  std::uint32_t count = 0;
  if (strings.size >= 4)
    std::memcpy(&count, bytes + strings.offset, 4);
  if (games > size / sizeof(GameFacts) ||
      sec[Format::SECTION_FACTS].size != games * sizeof(GameFacts) ||
      sec[Format::SECTION_HEADERS].size != games * sizeof(GameHeader) ||
      sec[Format::SECTION_LAYOUTS].size % 4 || sec[Format::SECTION_VALUES].size % 4 ||
      sec[Format::SECTION_PLAYERS].size % 4 || sec[Format::SECTION_EVENTS].size % 4 ||
      sec[Format::SECTION_SITES].size % 4 || sec[Format::SECTION_TEXTS].size != games * 8 ||
      sec[Format::SECTION_COPIES].size != games * 4 ||
      sec[Format::SECTION_BLOCKS].size != Format::database_blocks(h.databaseBytes) * 8 ||
      sec[Format::SECTION_OPENINGS].size != 8 + games * 2 || strings.size < 8 ||
      (strings.size - 8) / 4 < count) {
    why = "is damaged";
    return false;
  }
  const std::uint32_t* offsets = words(Format::SECTION_STRINGS) + 1;
  const std::uint64_t textBytes = strings.size - 4 * (std::uint64_t(count) + 2);
  if (offsets[0] != 0 || offsets[count] > textBytes || h.pgnName >= count)
    return why = "is damaged", false;
  for (std::uint32_t i = 0; i < count; ++i)
    if (offsets[i] > offsets[i + 1])
      return why = "is damaged", false;
  // The PGN file is named as make names it, beside the database: a name, never a path
  // that leads out of the folder.
  const char* names = reinterpret_cast<const char*>(offsets + count + 1);
  const std::string_view pgn(names + offsets[h.pgnName], offsets[h.pgnName + 1] - offsets[h.pgnName]);
  if (pgn.empty() || pgn == "." || pgn == ".." || pgn.find_first_of(std::string_view("/\0", 2)) != pgn.npos)
    return why = "is damaged", false;
  const std::uint32_t* layouts = words(Format::SECTION_LAYOUTS);
  const std::size_t layoutCount = sec[Format::SECTION_LAYOUTS].size / 4;
  const std::size_t values = sec[Format::SECTION_VALUES].size / 4;
  // Every name list must lie inside the table and hold dictionary ids.
  for (std::size_t at = 0; tags && at < layoutCount; at += std::size_t(layouts[at]) + 1)
    if (layouts[at] > layoutCount - at - 1 || !ids_below(layouts + at + 1, layouts[at], count))
      return why = "is damaged", false;
  if (!ids_below(words(Format::SECTION_PLAYERS), sec[Format::SECTION_PLAYERS].size / 4, count) ||
      !ids_below(words(Format::SECTION_EVENTS), sec[Format::SECTION_EVENTS].size / 4, count) ||
      !ids_below(words(Format::SECTION_SITES), sec[Format::SECTION_SITES].size / 4, count))
    return why = "is damaged", false;
  const GameFacts* facts =
      reinterpret_cast<const GameFacts*>(bytes + sec[Format::SECTION_FACTS].offset);
  const GameHeader* heads =
      reinterpret_cast<const GameHeader*>(bytes + sec[Format::SECTION_HEADERS].offset);
  // The games' places: the record order and offsets of the facts, the ids and name lists
  // of the header records.
  auto facts_fit = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = from; i < to; ++i)
      // Each record begins where the one before it ends, as the database holds them.
      if ((i > 0 && facts[i].record != facts[i - 1].record + Format::RECORD_HEADER_WORDS +
                                            facts[i - 1].plies + 1) ||
          facts[i].record >= dbWords)
        return false;
    return true;
  };
  auto headers_fit = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = from; i < to; ++i) {
      const GameHeader& g = heads[i];
      // The record's place as the facts give it, in file order.
      if ((i > 0 && g.record <= heads[i - 1].record) || g.record >= dbWords ||
          (withFacts && g.record != facts[i].record))
        return false;
      // The game's text lies in the PGN file the index records.
      if (g.pgnLength > h.pgnSize || g.pgnOffset > h.pgnSize - g.pgnLength)
        return false;
      const bool fieldsOk = (g.white == NO_STRING || g.white < count) &&
                            (g.black == NO_STRING || g.black < count) &&
                            (g.event == NO_STRING || g.event < count) &&
                            (g.site == NO_STRING || g.site < count) &&
                            (g.round == NO_STRING || g.round < count);
      // A name list's start is checked by where it leads.
      if (!fieldsOk || (tags && (g.layout >= layoutCount || g.firstValue > values ||
                                 layouts[g.layout] > values - g.firstValue ||
                                 g.layout + std::uint64_t(layouts[g.layout]) >= layoutCount)))
        return false;
    }
    return true;
  };
  // Each game copies itself or an earlier game that copies none.
  const std::uint32_t* firsts = words(Format::SECTION_COPIES);
  auto copies_fit = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = from; i < to; ++i)
      if (firsts[i] > i || firsts[firsts[i]] != firsts[i])
        return false;
    return true;
  };
  // The checks of the bulk, shared out among the threads: every block's checksum, and
  // with the blocks of the facts and the header records the games that begin in them (so
  // that their bytes are read once), the tag values in parts.
  std::vector<std::vector<std::uint64_t>> blocks(Format::SECTION_NB);
  std::vector<std::pair<int, std::size_t>> hashParts;
  auto wanted = [&](int s) {
    return (s != Format::SECTION_FACTS || withFacts) &&
           ((s != Format::SECTION_HEADERS && s != Format::SECTION_OPENINGS) || headers) &&
           ((s != Format::SECTION_LAYOUTS && s != Format::SECTION_VALUES) || tags) &&
           (s != Format::SECTION_TEXTS || texts) && (s != Format::SECTION_COPIES || copies);
  };
  for (int s = 0; s < Format::SECTION_NB; ++s) {
    if (!wanted(s))
      continue;
    blocks[s].resize(Format::hash_blocks(sec[s].size));
    for (std::size_t b = 0; b < blocks[s].size(); ++b)
      hashParts.emplace_back(s, b);
  }
  // The games whose record of `bytesPerGame` bytes begins in block b of their section.
  auto games_in = [&](std::size_t b, std::size_t bytesPerGame, std::uint64_t& from, std::uint64_t& to) {
    from = (std::uint64_t(b) * Format::HASH_BLOCK + bytesPerGame - 1) / bytesPerGame;
    to = std::min<std::uint64_t>(
        games, (std::uint64_t(b + 1) * Format::HASH_BLOCK + bytesPerGame - 1) / bytesPerGame);
  };
  const std::size_t valueParts = tags ? (values + VALUES_PER_PART - 1) / VALUES_PER_PART : 0;
  const bool bulkOk = all_pass(hashParts.size() + valueParts, threads, [&](std::size_t p) {
    if (p < hashParts.size()) {
      const int s = hashParts[p].first;
      const std::size_t b = hashParts[p].second;
      const Format::IndexSectionPlace& place = sec[s];
      blocks[s][b] = Format::block_hash(bytes + place.offset, place.size, b);
      std::uint64_t from, to;
      if (s == Format::SECTION_FACTS)
        return games_in(b, sizeof(GameFacts), from, to), facts_fit(from, to);
      if (s == Format::SECTION_HEADERS)
        return games_in(b, sizeof(GameHeader), from, to), headers_fit(from, to);
      if (s == Format::SECTION_COPIES)
        return games_in(b, 4, from, to), copies_fit(from, to);
      return true;
    }
    p -= hashParts.size();
    const std::size_t from = p * VALUES_PER_PART;
    return ids_below(words(Format::SECTION_VALUES) + from, std::min(values - from, VALUES_PER_PART),
                     count);
  });
  if (!bulkOk)
    return why = "is damaged", false;
  for (int s = 0; s < Format::SECTION_NB; ++s)
    if (wanted(s) && Format::blocks_hash(blocks[s]) != sec[s].hash)
      return why = "is damaged", false;
  // The games' openings are numbers of the names built into the program.
  const std::uint8_t* openings = bytes + sec[Format::SECTION_OPENINGS].offset;
  if (headers && opening_stamp(openings) != Format::opening_names_stamp())
    return why = "was made with other opening names (run make again)", false;
  // The index belongs to the database: its size, its first and its last record.
  auto record_of = [&](std::uint64_t i) { return withFacts ? facts[i].record : heads[i].record; };
  const std::uint64_t first = games ? record_words(db, dbWords, record_of(0)) : 0;
  const std::uint64_t lastStart = games ? record_of(games - 1) : 0;
  const std::uint64_t last = games ? record_words(db, dbWords, lastStart) : 0;
  if ((games && (record_of(0) != 0 || !first || !last || lastStart + last != dbWords)) ||
      (games && (record_hash(db, first * 2) != h.firstRecordHash ||
                 record_hash(db + lastStart, last * 2) != h.lastRecordHash)) ||
      (!games && dbWords > 0))
    return why = foreign, false;
  // And its first and last blocks; the others are checked as the scans read them.
  const std::uint64_t* dbHashes =
      reinterpret_cast<const std::uint64_t*>(bytes + sec[Format::SECTION_BLOCKS].offset);
  auto checks = std::make_shared<BlockChecks>(db, dbWords, dbHashes);
  if (dbWords && (!checks->fit(0, 1) || !checks->fit(dbWords - 1, dbWords)))
    return why = foreign, false;
  dbChecks = std::move(checks);
  gameCount = games;
  factTable = withFacts ? facts : nullptr;
  checkedParts = (withFacts ? unsigned(INDEX_FACTS) : 0u) | (headers ? unsigned(INDEX_HEADERS) : 0u) |
                 (tags ? unsigned(INDEX_TAGS) : 0u) | (texts ? unsigned(INDEX_TEXTS) : 0u) |
                 (copies ? unsigned(INDEX_COPIES) : 0u);
  headerTable = headers ? heads : nullptr;
  openingTable = headers ? reinterpret_cast<const std::uint16_t*>(openings + 8) : nullptr;
  layoutTable = tags ? layouts : nullptr;
  layoutWords = tags ? layoutCount : 0;
  valueTable = tags ? words(Format::SECTION_VALUES) : nullptr;
  valueCount = tags ? values : 0;
  stringOffsets = offsets;
  stringBytes = reinterpret_cast<const char*>(offsets + count + 1);
  stringCount = count;
  playerIds = {words(Format::SECTION_PLAYERS), std::size_t(sec[Format::SECTION_PLAYERS].size / 4)};
  eventIds = {words(Format::SECTION_EVENTS), std::size_t(sec[Format::SECTION_EVENTS].size / 4)};
  siteIds = {words(Format::SECTION_SITES), std::size_t(sec[Format::SECTION_SITES].size / 4)};
  pgnName = string(h.pgnName);
  pgnSize = h.pgnSize;
  textTable =
      texts ? reinterpret_cast<const std::uint64_t*>(bytes + sec[Format::SECTION_TEXTS].offset)
            : nullptr;
  copyTable = copies ? firsts : nullptr;
  return true;
}

std::size_t Index::game_at_or_after(std::uint64_t word) const {
  std::size_t lo = 0, hi = gameCount;  // records are in file order
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (record(mid) < word)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

std::vector<std::pair<std::string_view, std::string_view>> Index::tags(std::size_t i) const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  const GameHeader& g = headerTable[i];
  const std::uint32_t n = layoutTable[g.layout];
  for (std::uint32_t k = 0; k < n; ++k)
    out.emplace_back(string(layoutTable[g.layout + 1 + k]), string(valueTable[g.firstValue + k]));
  return out;
}

bool Index::has_tag_name(std::string_view name) const {
  // The name lists follow each other: a length, then that many name ids.
  for (std::size_t k = 0; k < layoutWords; k += 1 + std::size_t(layoutTable[k]))
    for (std::size_t j = 1; j <= layoutTable[k] && k + j < layoutWords; ++j)
      if (string(layoutTable[k + j]) == name)
        return true;
  return false;
}

std::string_view Index::string(std::uint32_t id) const {
  if (id >= stringCount)
    return {};
  return std::string_view(stringBytes + stringOffsets[id], stringOffsets[id + 1] - stringOffsets[id]);
}

std::string Index::pgn_path() const { return folder + std::string(pgnName); }

}  // namespace Trovik::Indexing
