// The index writer: games arrive in record order; their strings go into one dictionary,
// their tag name lists into a table of shared lists, and the file is laid out section
// after section behind the header when it is written.
#include "database/index.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "database/db_file.h"
#include "database/index_format.h"

namespace Trovik {

namespace {

// Turns added games into parallel tables and serialises them as one index file. add takes games
// singly, while add_part merges a writer filled elsewhere by translating its ids and offsets into
// this one's. Both go through intern and layout, so equal strings and equal name lists share one
// entry, and both advance dbWords, the running record position, so calls must follow the order of
// the records in the database. bytes lays the tables out and write puts the result on disk;
// neither changes the writer.
enum FieldUse : std::uint8_t { USED_AS_PLAYER = 1, USED_AS_EVENT = 2, USED_AS_SITE = 4 };

// Appends the bytes of a table and pads the file to the next multiple of 8.
void append(std::vector<std::uint8_t>& out, IndexSectionPlace& place, const void* data,
            std::size_t size) {
  // The place is noted before the bytes go in, and the hash covers the data without its padding. A
  // file of 264 bytes that gets 13 more has 277 and is padded to (277 + 7) / 8 * 8 = 280, where
  // the next section starts.
  place.offset = out.size();
  place.size = size;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  place.hash = section_hash(p, size);
  out.insert(out.end(), p, p + size);
  out.resize((out.size() + 7) / 8 * 8, 0);
}

// The hash by which the dictionary finds a string again.
std::uint32_t string_hash(std::string_view s) { return std::uint32_t(XXH3_64bits(s.data(), s.size())); }

}  // namespace

IndexWriter::IndexWriter(std::string name, std::uint64_t size)
    : pgnName(std::move(name)), pgnSize(size), stringStarts{0} {
  // Interned before any game, so the PGN name has id 0, which bytes() writes as a constant.
  intern(pgnName);
}

std::uint32_t IndexWriter::intern(std::string_view s) { return intern(s, string_hash(s)); }

// Returns the id of s, adding it if it is new. Ids are positions in stringHashes and fieldUse, so
// these grow together, one entry per string.
std::uint32_t IndexWriter::intern(std::string_view s, std::uint32_t hash) {
  const std::uint32_t next = std::uint32_t(stringHashes.size());
  // Different strings can share a 32-bit hash, so the text itself decides whether a known id
  // matches.
  const std::uint32_t id =
      stringIds.find_or_add(hash, next, [&](std::uint32_t known) { return string(known) == s; });
  if (id == next) {
    stringBytes.insert(stringBytes.end(), s.begin(), s.end());
    // The end of this string is the start of the next, so there is one more start than strings:
    // lengths 5 and 3 give 0, 5, 8.
    stringStarts.push_back(std::uint32_t(stringBytes.size()));
    stringHashes.push_back(hash);
    fieldUse.push_back(0);
  }
  return id;
}

// Lists lie one after another as a count followed by its name ids, and a list is known by the
// offset of its count. With {2, 5, 7} stored at 0, the next new list gets 3.
std::uint32_t IndexWriter::layout(const std::uint32_t* names, std::size_t count) {
  const std::uint32_t next = std::uint32_t(layouts.size());
  const std::uint32_t hash = std::uint32_t(XXH3_64bits(names, count * sizeof(*names)));
  const std::uint32_t at = layoutIds.find_or_add(hash, next, [&](std::uint32_t known) {
    // The count is compared first, so memcmp stays inside the known list; an empty list has no
    // first id to point at.
    return layouts[known] == count &&
           (count == 0 || std::memcmp(&layouts[known + 1], names, count * sizeof(*names)) == 0);
  });
  if (at == next) {
    layouts.push_back(std::uint32_t(count));
    layouts.insert(layouts.end(), names, names + count);
  }
  return at;
}

void IndexWriter::add(const IndexedGame& game) {
  if (facts.empty())
    firstHash = game.recordHash;
  lastHash = game.recordHash;
  facts.push_back(game.facts);
  // A record's position is counted in 16-bit words and is the sum of the records before it: after
  // a first record of 16 bytes the second starts at 8.
  facts.back().record = dbWords;
  dbWords += game.recordWords;
  headers.push_back(game.header);
  GameHeader& h = headers.back();
  // The game's values start here, one per name in its layout and in the same order, so the
  // layout's count also tells how many there are.
  h.firstValue = values.size();
  gameNames.clear();
  for_each_tag(game.tags, game.tagsEnd, [&](std::string_view name, std::string_view text) {
    const std::uint32_t nameId = intern(name);
    if (std::find(gameNames.begin(), gameNames.end(), nameId) != gameNames.end())
      return;  // a repeated tag keeps its first value
    gameNames.push_back(nameId);
    const std::uint32_t value = intern(text);
    values.push_back(value);
    auto field = [&](std::uint32_t& id, std::uint8_t use) {
      id = value;
      // The bits add up, since one string may serve as a player in one game and as a site in
      // another.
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
}

void IndexWriter::add_part(const IndexWriter& part) {
  // Leaving early keeps the hashes of the first and last record from being replaced by those of a
  // part without games.
  if (part.facts.empty())
    return;
  // The part's strings and lists in the order it met them, which is the order they would
  // have been met here.
  std::vector<std::uint32_t> id(part.stringHashes.size());
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The part's hash is reused, which holds because both writers hash strings the same way.
    id[i] = intern(part.string(std::uint32_t(i)), part.stringHashes[i]);
    fieldUse[id[i]] |= part.fieldUse[i];
  }
  std::vector<std::uint32_t> layoutOf(part.layouts.size());  // the part's offset -> here
  // Steps from count to count, so layoutOf is filled only at offsets where a list starts, the ones
  // a game header can hold.
  for (std::size_t at = 0; at < part.layouts.size(); at += 1 + part.layouts[at]) {
    gameNames.clear();
    for (std::size_t k = 1; k <= part.layouts[at]; ++k)
      gameNames.push_back(id[part.layouts[at + k]]);
    layoutOf[at] = layout(gameNames.data(), gameNames.size());
  }
  if (facts.empty())
    firstHash = part.firstHash;
  lastHash = part.lastHash;
  // Taken before the part's values are appended, as the shift for its games' firstValue.
  const std::uint64_t firstValue = values.size();
  for (std::uint32_t v : part.values)
    values.push_back(id[v]);
  for (std::size_t g = 0; g < part.facts.size(); ++g) {
    facts.push_back(part.facts[g]);
    // The part counted its records from 0, so they move by the words already here; dbWords must
    // not grow until the loop is over.
    facts.back().record += dbWords;
    GameHeader h = part.headers[g];
    h.firstValue += firstValue;
    h.layout = layoutOf[h.layout];
    // These fields hold dictionary ids and need translation unless the tag was absent. Date,
    // ratings and ECO are packed numbers and are copied as they are.
    for (std::uint32_t* field : {&h.white, &h.black, &h.event, &h.site, &h.round})
      if (*field != NO_STRING)
        *field = id[*field];
    headers.push_back(h);
  }
  dbWords += part.dbWords;
}

std::vector<std::uint8_t> IndexWriter::bytes() const {
  IndexHeader head;
  // Clears the unused field too, so the header hash depends on defined bytes alone.
  std::memset(&head, 0, sizeof(head));
  std::memcpy(head.magic, IndexMagic, sizeof(head.magic));
  head.version = INDEX_VERSION;
  head.headerSize = sizeof(IndexHeader);
  head.games = facts.size();
  head.databaseBytes = dbWords * 2;
  head.firstRecordHash = firstHash;
  head.lastRecordHash = lastHash;
  head.pgnSize = pgnSize;
  head.pgnName = 0;
  // Room for the header, which is copied in last because its section places are known only after
  // the appends.
  std::vector<std::uint8_t> out(sizeof(IndexHeader), 0);
  append(out, head.sections[SECTION_FACTS], facts.data(), facts.size() * sizeof(GameFacts));
  append(out, head.sections[SECTION_HEADERS], headers.data(), headers.size() * sizeof(GameHeader));
  append(out, head.sections[SECTION_LAYOUTS], layouts.data(), layouts.size() * 4);
  append(out, head.sections[SECTION_VALUES], values.data(), values.size() * 4);
  const std::uint32_t count = std::uint32_t(stringHashes.size());
  // The dictionary is the string count, count + 1 starts and then the text. With 2 strings the
  // text begins at byte 4 * (2 + 2) = 16.
  std::vector<std::uint8_t> dictionary(4 * (count + 2) + stringBytes.size());
  std::memcpy(dictionary.data(), &count, 4);
  std::memcpy(dictionary.data() + 4, stringStarts.data(), 4 * (count + 1));
  if (!stringBytes.empty())
    std::memcpy(dictionary.data() + 4 * (count + 2), stringBytes.data(), stringBytes.size());
  append(out, head.sections[SECTION_STRINGS], dictionary.data(), dictionary.size());
  // Relies on the players, events and sites sections being consecutive in IndexSection. Each gets
  // the ids of the strings with its use bit, in ascending order.
  for (int s = SECTION_PLAYERS; s <= SECTION_SITES; ++s) {
    const std::uint8_t use = s == SECTION_PLAYERS ? USED_AS_PLAYER
                             : s == SECTION_EVENTS ? USED_AS_EVENT
                                                   : USED_AS_SITE;
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < fieldUse.size(); ++i)
      if (fieldUse[i] & use)
        ids.push_back(std::uint32_t(i));
    append(out, head.sections[s], ids.data(), ids.size() * 4);
  }
  // Comes after the last append, since the hashed bytes include the section places.
  head.headerHash = XXH3_64bits(&head, offsetof(IndexHeader, headerHash));
  std::memcpy(out.data(), &head, sizeof(head));
  return out;
}

bool IndexWriter::write(const std::string& path, std::string& error) const {
  DatabaseFile file(path);
  if (!file.is_open()) {
    error = "could not create " + path;
    return false;
  }
  const std::vector<std::uint8_t> data = bytes();
  file.put(data.data(), data.size());
  // install runs only when finish has succeeded.
  if (!file.finish() || !file.install()) {
    error = "could not write " + path;
    return false;
  }
  return true;
}

}  // namespace Trovik
