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

enum FieldUse : std::uint8_t { USED_AS_PLAYER = 1, USED_AS_EVENT = 2, USED_AS_SITE = 4 };

// Appends the bytes of a table and pads the file to the next multiple of 8.
void append(std::vector<std::uint8_t>& out, IndexSectionPlace& place, const void* data,
            std::size_t size) {
  place.offset = out.size();
  place.size = size;
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  place.hash = section_hash(p, size);
  out.insert(out.end(), p, p + size);
  out.resize((out.size() + 7) / 8 * 8, 0);
}

}  // namespace

IndexWriter::IndexWriter(std::string name, std::uint64_t size)
    : pgnName(std::move(name)), pgnSize(size) {
  intern(pgnName);
}

std::uint32_t IndexWriter::intern(const std::string& s) {
  auto found = stringIds.find(s);
  if (found != stringIds.end())
    return found->second;
  const std::uint32_t id = std::uint32_t(strings.size());
  strings.push_back(s);
  fieldUse.push_back(0);
  stringIds.emplace(s, id);
  return id;
}

void IndexWriter::add(IndexedGame&& game) {
  if (facts.empty())
    firstHash = game.recordHash;
  lastHash = game.recordHash;
  game.facts.record = dbWords;
  dbWords += game.recordWords;
  GameHeader& h = game.header;
  h.firstValue = values.size();
  std::string layout;  // the name ids' bytes: the key of the shared list
  for (const auto& tag : game.tags) {
    const std::uint32_t name = intern(tag.first), value = intern(tag.second);
    layout.append(reinterpret_cast<const char*>(&name), sizeof(name));
    values.push_back(value);
    struct Field {
      const char* tag;
      std::uint32_t* id;
      std::uint8_t use;
    } const fields[] = {{"White", &h.white, USED_AS_PLAYER}, {"Black", &h.black, USED_AS_PLAYER},
                        {"Event", &h.event, USED_AS_EVENT},  {"Site", &h.site, USED_AS_SITE},
                        {"Round", &h.round, 0}};
    for (const Field& f : fields)
      if (tag.first == f.tag) {
        *f.id = value;
        fieldUse[value] |= f.use;
      }
  }
  auto known = layoutIds.find(layout);
  if (known == layoutIds.end()) {
    known = layoutIds.emplace(layout, std::uint32_t(layouts.size())).first;
    layouts.push_back(std::uint32_t(game.tags.size()));
    for (std::size_t i = 0; i < layout.size(); i += 4) {
      std::uint32_t id;
      std::memcpy(&id, layout.data() + i, 4);
      layouts.push_back(id);
    }
  }
  h.layout = known->second;
  facts.push_back(game.facts);
  headers.push_back(h);
}

void IndexWriter::add_part(const IndexWriter& part) {
  if (part.facts.empty())
    return;
  // The part's strings and lists in the order it met them, which is the order they would
  // have been met here.
  std::vector<std::uint32_t> id(part.strings.size());
  for (std::size_t i = 0; i < part.strings.size(); ++i) {
    id[i] = intern(part.strings[i]);
    fieldUse[id[i]] |= part.fieldUse[i];
  }
  std::vector<std::uint32_t> layoutOf(part.layouts.size());  // the part's offset -> here
  std::string layout;
  for (std::size_t at = 0; at < part.layouts.size(); at += 1 + part.layouts[at]) {
    layout.clear();
    for (std::size_t k = 1; k <= part.layouts[at]; ++k)
      layout.append(reinterpret_cast<const char*>(&id[part.layouts[at + k]]), 4);
    auto known = layoutIds.find(layout);
    if (known == layoutIds.end()) {
      known = layoutIds.emplace(layout, std::uint32_t(layouts.size())).first;
      layouts.push_back(part.layouts[at]);
      for (std::size_t k = 1; k <= part.layouts[at]; ++k)
        layouts.push_back(id[part.layouts[at + k]]);
    }
    layoutOf[at] = known->second;
  }
  if (facts.empty())
    firstHash = part.firstHash;
  lastHash = part.lastHash;
  const std::uint64_t firstValue = values.size();
  for (std::uint32_t v : part.values)
    values.push_back(id[v]);
  for (std::size_t g = 0; g < part.facts.size(); ++g) {
    facts.push_back(part.facts[g]);
    facts.back().record += dbWords;
    GameHeader h = part.headers[g];
    h.firstValue += firstValue;
    h.layout = layoutOf[h.layout];
    for (std::uint32_t* field : {&h.white, &h.black, &h.event, &h.site, &h.round})
      if (*field != NO_STRING)
        *field = id[*field];
    headers.push_back(h);
  }
  dbWords += part.dbWords;
}

std::vector<std::uint8_t> IndexWriter::bytes() const {
  IndexHeader head;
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
  std::vector<std::uint8_t> out(sizeof(IndexHeader), 0);
  append(out, head.sections[SECTION_FACTS], facts.data(), facts.size() * sizeof(GameFacts));
  append(out, head.sections[SECTION_HEADERS], headers.data(), headers.size() * sizeof(GameHeader));
  append(out, head.sections[SECTION_LAYOUTS], layouts.data(), layouts.size() * 4);
  append(out, head.sections[SECTION_VALUES], values.data(), values.size() * 4);
  std::vector<std::uint8_t> dictionary(4 * (strings.size() + 2));
  std::uint32_t at = 0, count = std::uint32_t(strings.size());
  std::memcpy(dictionary.data(), &count, 4);
  for (std::size_t i = 0; i <= strings.size(); ++i) {
    std::memcpy(dictionary.data() + 4 * (i + 1), &at, 4);
    if (i < strings.size()) {
      dictionary.insert(dictionary.end(), strings[i].begin(), strings[i].end());
      at += std::uint32_t(strings[i].size());
    }
  }
  append(out, head.sections[SECTION_STRINGS], dictionary.data(), dictionary.size());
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
  if (!file.finish() || !file.install()) {
    error = "could not write " + path;
    return false;
  }
  return true;
}

}  // namespace Trovik
