// The index writer: games arrive in record order; their strings go into one dictionary,
// their tag name lists into a table of shared lists, and the file is laid out section
// after section behind the header when it is written.
#include "database/index/writer.h"
#include "database/index/tags.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "database/common/db_file.h"
#include "database/format/index_format.h"
#include "database/format/opening_names_text.h"
#include "database/format/record.h"
#include "database/index/copies.h"

namespace Trovik::Indexing {

namespace {

// Bits, not numbers, since one string may serve several fields: a text used both as an event and
// as a site holds 2 | 4 = 6 and is listed in both sections.
enum FieldUse : std::uint8_t { USED_AS_PLAYER = 1, USED_AS_EVENT = 2, USED_AS_SITE = 4 };

// A stretch of a section's bytes.
struct Span {
  // Borrowed, not owned: the memory must stay put until the section has been hashed and written.
  const void* data;
  std::size_t size;
};

// The checksum of a section laid out in spans, as section_hash gives it for the bytes
// one after the other.
std::uint64_t spans_hash(const std::vector<Span>& spans) {
  // Block borders are counted over the joined bytes and ignore where spans end. If HASH_BLOCK were
  // 100, spans of 70 and 50 bytes would give a block from 70 + 30 bytes and a last one of 20, the
  // same as a single span of 120.
  std::vector<std::uint64_t> blocks;
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  std::size_t inBlock = 0;
  for (const Span& span : spans)
    for (std::size_t at = 0; at < span.size;) {
      // Takes no more than the span still holds and no more than the block still needs, so a long
      // span is cut over several blocks and an empty one adds nothing.
      const std::size_t n = std::min(span.size - at, Format::HASH_BLOCK - inBlock);
      XXH3_64bits_update(state, static_cast<const std::uint8_t*>(span.data) + at, n);
      at += n, inBlock += n;
      if (inBlock == Format::HASH_BLOCK) {
        blocks.push_back(XXH3_64bits_digest(state));
        XXH3_64bits_reset(state);
        inBlock = 0;
      }
    }
  // The last, shorter block. When the bytes end exactly on a block border inBlock is 0 and no
  // empty block is added.
  if (inBlock)
    blocks.push_back(XXH3_64bits_digest(state));
  XXH3_freeState(state);
  return Format::blocks_hash(blocks);
}

// The hash by which the dictionary finds a string again.
std::uint32_t string_hash(std::string_view s) { return std::uint32_t(XXH3_64bits(s.data(), s.size())); }

}  // namespace

// The starts begin with a single 0, so they have one entry more than there are strings and
// string() can read an end for the last one too. Interning the file's name first gives it id 0,
// which put() relies on for the header's pgnName.
IndexWriter::IndexWriter(std::string name, std::uint64_t size)
    : pgnName(std::move(name)), pgnSize(size), stringStarts{0} {
  intern(pgnName);
}

std::uint32_t IndexWriter::intern(std::string_view s) { return intern(s, string_hash(s)); }

// The next id is the number of strings so far. Getting it back from the table means the string is
// new, and then all four per-string vectors grow together, which keeps an id valid in each of
// them. The hash only narrows the search; the bytes decide.
std::uint32_t IndexWriter::intern(std::string_view s, std::uint32_t hash) {
  const std::uint32_t next = std::uint32_t(stringHashes.size());
  const std::uint32_t id =
      stringIds.find_or_add(hash, next, [&](std::uint32_t known) { return string(known) == s; });
  if (id == next) {
    stringBytes.insert(stringBytes.end(), s.begin(), s.end());
    // The end of this string is also the start of the next: after "ab" and "cde" the starts are 0,
    // 2, 5.
    stringStarts.push_back(std::uint32_t(stringBytes.size()));
    stringHashes.push_back(hash);
    fieldUse.push_back(0);
  }
  return id;
}

// Each list is stored as its length followed by its name ids, and is known by the offset of that
// length. With {5, 6} and then {5} the table reads 2, 5, 6, 1, 5 and the offsets are 0 and 3. The
// order of the names counts, so the same names in another order make another list.
std::uint32_t IndexWriter::layout(const std::uint32_t* names, std::size_t count) {
  const std::uint32_t next = std::uint32_t(layouts.size());
  const std::uint32_t hash = std::uint32_t(XXH3_64bits(names, count * sizeof(*names)));
  // A count of 0 is settled before memcmp, because an empty list at the end of the table has no
  // element at known + 1 to point to.
  const std::uint32_t at = layoutIds.find_or_add(hash, next, [&](std::uint32_t known) {
    return layouts[known] == count &&
           (count == 0 || std::memcmp(&layouts[known + 1], names, count * sizeof(*names)) == 0);
  });
  if (at == next) {
    layouts.push_back(std::uint32_t(count));
    layouts.insert(layouts.end(), names, names + count);
  }
  return at;
}

// Works in the order the offsets need: the game's place is taken from dbWords and valueCount
// before they move on, the tags then fill the header's ids, and only after that can the layout and
// the copy key be made from them.
void IndexWriter::add(const IndexedGame& game) {
  if (games == 0)
    firstHash = game.recordHash;
  lastHash = game.recordHash;
  ++games;
  // Games go into the last run, which may be one taken over from a part.
  if (runs.empty())
    runs.emplace_back();
  Run& run = runs.back();
  run.facts.push_back(game.facts);
  // Places count in 16-bit words from the first record: after a first game of 40 words the second
  // has its record at 40.
  run.facts.back().record = dbWords;
  dbWords += game.recordWords;
  run.headers.push_back(game.header);
  run.texts.push_back(game.textHash);
  run.openings.push_back(game.opening);
  GameHeader& h = run.headers.back();
  h.record = run.facts.back().record;
  // The game's values begin here, and their number is the length of its layout: the k-th value
  // belongs to the k-th name of that list.
  h.firstValue = valueCount;
  gameNames.clear();
  for_each_tag(game.tags, game.tagsEnd, [&](std::string_view name, std::string_view text) {
    const std::uint32_t nameId = intern(name);
    if (std::find(gameNames.begin(), gameNames.end(), nameId) != gameNames.end())
      return;  // a repeated tag keeps its first value
    gameNames.push_back(nameId);
    // Reached only for a name not seen before in this game, so names and values stay in step and
    // the text of a repeated tag does not enter the dictionary. The string is copied into it, as
    // the view may end with this call.
    const std::uint32_t value = intern(text);
    run.values.push_back(value);
    ++valueCount;
    // Fields set through this also mark the string for the player, event or site list that put()
    // writes. A round is kept as an id without such a mark.
    auto field = [&](std::uint32_t& id, std::uint8_t use) {
      id = value;
      fieldUse[value] |= use;
    };
    if (name == "White")
      field(h.white, USED_AS_PLAYER);
    else if (name == "Black")
      field(h.black, USED_AS_PLAYER);
    else if (name == "Event")
      field(h.event, USED_AS_EVENT);
    else if (name == "Site")
      field(h.site, USED_AS_SITE);
    else if (name == "Round")
      h.round = value;
    else if (name == "Date")
      h.date = packed_date(text);
    else if (name == "WhiteElo")
      h.whiteElo = packed_elo(text);
    else if (name == "BlackElo")
      h.blackElo = packed_elo(text);
    else if (name == "ECO")
      h.eco = packed_eco(text);
  });
  h.layout = layout(gameNames.data(), gameNames.size());
  run.copyKeys.push_back(copy_key(game, h));
}

std::uint64_t IndexWriter::copy_key(const IndexedGame& game, const GameHeader& h) {
  // A player's name comes again and again: its key is taken once (0: not yet).
  if (nameKeys.size() < stringHashes.size())
    nameKeys.resize(stringHashes.size());
  auto name = [&](std::uint32_t id) {
    // A game without the tag has no id that could be looked up in nameKeys.
    if (id == NO_STRING)
      return name_key("");
    if (!nameKeys[id])
      nameKeys[id] = name_key(string(id));
    return nameKeys[id];
  };
  return game_key(game.movesKey, name(h.white), name(h.black));
}

// Keys go to the finder in record order over all runs, so the numbers it deals in are game
// numbers. copyRuns and copyGames remember where the last call stopped, and no key is given twice.
void IndexWriter::take_copy_keys() {
  for (; copyRuns < runs.size(); ++copyRuns, copyGames = 0) {
    const std::vector<std::uint64_t>& keys = runs[copyRuns].copyKeys;
    for (; copyGames < keys.size(); ++copyGames)
      copies.add(keys[copyGames]);
    // Leaving here skips the step to the next run, so copyGames stays at the number of games taken
    // and a later call goes on from there.
    if (copyRuns + 1 == runs.size())
      break;  // the last run may grow
  }
}

std::size_t IndexWriter::confirm_copies(const std::uint16_t* db, std::size_t threads) {
  std::vector<std::uint64_t> records;
  std::vector<std::uint32_t> whites, blacks;
  records.reserve(games + 1), whites.reserve(games), blacks.reserve(games);
  for (const Run& run : runs)
    for (const GameHeader& h : run.headers)
      records.push_back(h.record), whites.push_back(h.white), blacks.push_back(h.black);
  // One entry past the last game, so that the size of every record, the last included, is the
  // distance to the next entry.
  records.push_back(dbWords);
  auto name = [&](std::uint32_t id) { return id == NO_STRING ? std::string_view() : string(id); };
  // The result word and the moves, to the 0 word that ends the record.
  auto same_record = [&](std::uint32_t a, std::uint32_t b) {
    // Sizes are compared first, so memcmp reads the same number of words from both. Of a record of
    // S words with a header of H, the last S - H + 1 are compared; the header words before the
    // result may differ.
    const std::uint64_t size = records[a + 1] - records[a];
    return size == records[b + 1] - records[b] &&
           std::memcmp(db + records[a] + Format::RECORD_HEADER_WORDS - 1,
                       db + records[b] + Format::RECORD_HEADER_WORDS - 1,
                       (size - Format::RECORD_HEADER_WORDS + 1) * 2) == 0;
  };
  take_copy_keys();
  // The callback only reads tables that do not change during the call, which keeps the string
  // views valid on every thread. Players are compared by same_name and not by id.
  return copies.confirm([&](std::uint32_t a, std::uint32_t b) {
    return same_record(a, b) && same_name(name(whites[a]), name(whites[b])) &&
           same_name(name(blacks[a]), name(blacks[b]));
  }, threads);
}

// Ids and offsets in the part count from its own start. Strings are translated first, then the
// lists made of them, then the games that refer to both; the totals grow last, because until then
// they are the shifts to add. An empty part is left out early, as its zero lastHash would replace
// the real one.
void IndexWriter::add_part(IndexWriter&& part) {
  if (part.games == 0)
    return;
  // The part's strings and lists in the order it met them, which is the order they would
  // have been met here.
  std::vector<std::uint32_t> id(part.stringHashes.size());
  for (std::size_t i = 0; i < id.size(); ++i) {
    id[i] = intern(part.string(std::uint32_t(i)), part.stringHashes[i]);
    fieldUse[id[i]] |= part.fieldUse[i];
  }
  // Filled only where a list begins; a header's layout is such an offset. The walk steps over a
  // length and its ids: in 2, 5, 6, 1, 5 it stops at 0 and 3.
  std::vector<std::uint32_t> layoutOf(part.layouts.size());  // the part's offset -> here
  for (std::size_t at = 0; at < part.layouts.size(); at += 1 + part.layouts[at]) {
    gameNames.clear();
    for (std::size_t k = 1; k <= part.layouts[at]; ++k)
      gameNames.push_back(id[part.layouts[at + k]]);
    layoutOf[at] = layout(gameNames.data(), gameNames.size());
  }
  if (games == 0)
    firstHash = part.firstHash;
  lastHash = part.lastHash;
  for (Run& run : part.runs) {
    // One shift serves all runs of the part, since its offsets run on from one run to the next.
    for (GameFacts& f : run.facts)
      f.record += dbWords;
    for (GameHeader& h : run.headers) {
      h.record += dbWords;
      h.firstValue += valueCount;
      h.layout = layoutOf[h.layout];
      for (std::uint32_t* field : {&h.white, &h.black, &h.event, &h.site, &h.round})
        if (*field != NO_STRING)
          *field = id[*field];
    }
    for (std::uint32_t& v : run.values)
      v = id[v];
    // The copy keys hold no ids: they are taken over as they are.
    runs.push_back(std::move(run));
  }
  games += part.games;
  valueCount += part.valueCount;
  dbWords += part.dbWords;
  take_copy_keys();  // while the import reads on
}

// Gathers spans over the tables, computes every place and checksum from them, and only then
// writes: the header comes first in the file but needs the sizes and hashes of all sections. The
// local stamp, count and id lists are pointed to as well and must live until the last put.
void IndexWriter::put(Common::RecordWriter& out) const {
  // The sections' bytes, in the order of the file.
  std::vector<Span> sections[Format::SECTION_NB];
  // The openings: the stamp of the names the games were classified with, then a number
  // a game.
  const std::uint64_t stamp = Format::opening_names_stamp();
  sections[Format::SECTION_OPENINGS].push_back({&stamp, sizeof(stamp)});
  for (const Run& run : runs) {
    sections[Format::SECTION_OPENINGS].push_back({run.openings.data(), run.openings.size() * 2});
    sections[Format::SECTION_FACTS].push_back(
        {run.facts.data(), run.facts.size() * sizeof(GameFacts)});
    sections[Format::SECTION_HEADERS].push_back(
        {run.headers.data(), run.headers.size() * sizeof(GameHeader)});
    sections[Format::SECTION_VALUES].push_back({run.values.data(), run.values.size() * 4});
    sections[Format::SECTION_TEXTS].push_back({run.texts.data(), run.texts.size() * 8});
  }
  sections[Format::SECTION_COPIES].push_back({copies.firsts().data(), copies.firsts().size() * 4});
  // Empty unless set_database_blocks was called before.
  sections[Format::SECTION_BLOCKS].push_back({dbBlocks.data(), dbBlocks.size() * 8});
  sections[Format::SECTION_LAYOUTS].push_back({layouts.data(), layouts.size() * 4});
  const std::uint32_t count = std::uint32_t(stringHashes.size());
  sections[Format::SECTION_STRINGS] = {{&count, 4},
                               {stringStarts.data(), stringStarts.size() * 4},
                               {stringBytes.data(), stringBytes.size()}};
  // Walking the dictionary by id gives each list in ascending order and without repeats.
  std::vector<std::uint32_t> used[3];  // players, events, sites
  for (int s = Format::SECTION_PLAYERS; s <= Format::SECTION_SITES; ++s) {
    const std::uint8_t use = s == Format::SECTION_PLAYERS ? USED_AS_PLAYER
                             : s == Format::SECTION_EVENTS ? USED_AS_EVENT
                                                   : USED_AS_SITE;
    std::vector<std::uint32_t>& ids = used[s - Format::SECTION_PLAYERS];
    for (std::size_t i = 0; i < fieldUse.size(); ++i)
      if (fieldUse[i] & use)
        ids.push_back(std::uint32_t(i));
    sections[s].push_back({ids.data(), ids.size() * 4});
  }
  Format::IndexHeader head;
  // Clears padding and unset fields too, so the header's bytes and their checksum depend on the
  // contents alone.
  std::memset(&head, 0, sizeof(head));
  std::memcpy(head.magic, Format::IndexMagic, sizeof(head.magic));
  head.version = Format::INDEX_VERSION;
  head.headerSize = sizeof(Format::IndexHeader);
  head.games = games;
  head.databaseBytes = dbWords * 2;
  head.firstRecordHash = firstHash;
  head.lastRecordHash = lastHash;
  head.pgnSize = pgnSize;
  head.pgnName = 0;
  std::uint64_t at = sizeof(Format::IndexHeader);
  for (int s = 0; s < Format::SECTION_NB; ++s) {
    Format::IndexSectionPlace& place = head.sections[s];
    place.offset = at;
    place.size = 0;
    for (const Span& span : sections[s])
      place.size += span.size;
    place.hash = spans_hash(sections[s]);
    // A section of 13 bytes at 64 ends at 77 and the next starts at (77 + 7) / 8 * 8 = 80.
    at = (at + place.size + 7) / 8 * 8;  // every section starts on an 8-byte boundary
  }
  // Covers the bytes before the field itself, so it must come after every other field is set, the
  // section places included.
  head.headerHash = XXH3_64bits(&head, offsetof(Format::IndexHeader, headerHash));
  static const std::uint8_t Padding[8] = {};
  out.put(reinterpret_cast<const std::uint8_t*>(&head), sizeof(head));
  for (int s = 0; s < Format::SECTION_NB; ++s) {
    // An empty table gives a span of size 0 whose pointer may be null, so it is not handed on.
    for (const Span& span : sections[s])
      if (span.size)
        out.put(static_cast<const std::uint8_t*>(span.data), span.size);
    // Must agree with the offsets given above: 13 bytes need (8 - 5) % 8 = 3 more, and 16 need
    // none, which is what the outer % 8 is for.
    out.put(Padding, (8 - head.sections[s].size % 8) % 8);
  }
}

std::vector<std::uint8_t> IndexWriter::bytes() const {
  Common::MemoryWriter out;
  put(out);
  // The vector is a member of the local writer, so without the move it would be copied.
  return std::move(out.bytes);
}

bool IndexWriter::write(const std::string& path, std::string& error) const {
  Common::DatabaseFile file(path);
  if (!file.is_open()) {
    error = "could not create " + path;
    return false;
  }
  put(file);
  // put() returns nothing, so success is judged here; install is tried only once finish has
  // succeeded.
  if (!file.finish() || !file.install(true)) {  // its checksums tell a torn file
    error = "could not write " + path;
    return false;
  }
  return true;
}

}  // namespace Trovik::Indexing
