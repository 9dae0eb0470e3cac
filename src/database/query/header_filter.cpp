// Header conditions: texts are compared folded, player names as names (name_matcher.h); a date passes
// when its known parts show that it lies in the range (a part the comparison needs that
// is unknown fails it); ratings must both be known.
#include "database/query/header_filter.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "database/query/name_matcher.h"
#include "database/common/work_pool.h"

namespace Trovik::Querying {

namespace {

// -1, 0 or 1 as the packed date comes before, within or after the prefix; 2 when a part
// that decides is unknown.
int compare(std::uint32_t date, const DatePrefix& d) {
  const std::uint32_t part[3] = {date >> 9, date >> 5 & 15, date & 31};
  for (int i = 0; i < d.parts; ++i) {
    if (part[i] == 0)
      return 2;
    if (part[i] != d.part[i])
      return part[i] < d.part[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool date_prefix(const std::string& text, DatePrefix& d) {
  static const std::size_t Sizes[] = {4, 7, 10};
  d = DatePrefix();
  for (int parts = 1; parts <= 3; ++parts)
    if (text.size() == Sizes[parts - 1])
      d.parts = parts;
  for (int i = 0; i < d.parts; ++i) {
    const std::size_t at = i == 0 ? 0 : 5 + 3 * (i - 1), width = i == 0 ? 4 : 2;
    if (i > 0 && text[at - 1] != '.')
      return false;
    std::uint32_t v = 0;
    for (std::size_t k = at; k < at + width; ++k) {
      if (!std::isdigit(static_cast<unsigned char>(text[k])))
        return false;
      v = v * 10 + std::uint32_t(text[k] - '0');
    }
    const std::uint32_t most = i == 0 ? 9999 : i == 1 ? 12 : 31;
    if (v < 1 || v > most)
      return false;
    d.part[i] = v;
  }
  return d.parts > 0;
}

bool eco_range(const std::string& text, std::pair<int, int>& range) {
  if (text.empty() || text.size() > 3 || text[0] < 'A' || text[0] > 'E')
    return false;
  for (std::size_t i = 1; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return false;
  const int letter = (text[0] - 'A' + 1) * 100;
  if (text.size() == 1)
    range = {letter, letter + 99};
  else if (text.size() == 2)
    range = {letter + (text[1] - '0') * 10, letter + (text[1] - '0') * 10 + 9};
  else
    range.first = range.second = letter + (text[1] - '0') * 10 + (text[2] - '0');
  return true;
}

void HeaderFilter::resolve(const Indexing::Index& index, std::size_t threads) {
  stringCount = std::uint32_t(index.string_count());
  names = 0;
  others = dateFrom.parts || dateTo.parts || eloMin >= 0 || eloMax >= 0 || !ecos.empty();
  // A list of names is read once for all the fields whose texts search in it (White's,
  // Black's and either player's all search in the players' list), in one pass of the
  // threads. The threads that share a list out may mark bits of one word: each bit is set
  // at once.
  struct NameSearch {
    NameMatcher matcher;
    std::uint64_t* bits;
  };
  auto mark = [&](const Indexing::IdList& ids, std::initializer_list<Field> fields,
                  bool personNames) {
    std::vector<NameSearch> searches;
    for (Field f : fields)
      if (!texts[f].empty()) {
        names |= 1u << f;
        accepted[f].assign((stringCount + 63) / 64, 0);
        searches.push_back({NameMatcher(texts[f], personNames), accepted[f].data()});
      }
    if (searches.empty())
      return;
    const std::size_t parts = std::max<std::size_t>(1, std::min(threads, ids.count / 4096));
    auto part = [&](std::size_t p) {
      for (std::size_t i = ids.count * p / parts; i < ids.count * (p + 1) / parts; ++i) {
        const std::uint32_t id = ids.ids[i];
        const std::string_view name = index.string(id);
        for (const NameSearch& search : searches)
          if (search.matcher.accepts(name))
            __atomic_fetch_or(&search.bits[id >> 6], std::uint64_t(1) << (id & 63),
                              __ATOMIC_RELAXED);
      }
    };
    Common::run_parallel(parts, part);
  };
  mark(index.players(), {WHITE, BLACK, PLAYER}, true);
  mark(index.events(), {EVENT}, false);
  mark(index.sites(), {SITE}, false);
}

bool HeaderFilter::others_pass(const Indexing::GameHeader& h) const {
  if (eloMin >= 0 && (!h.whiteElo || !h.blackElo || h.whiteElo < eloMin || h.blackElo < eloMin))
    return false;
  if (eloMax >= 0 && (!h.whiteElo || !h.blackElo || h.whiteElo > eloMax || h.blackElo > eloMax))
    return false;
  if (!ecos.empty() && std::none_of(ecos.begin(), ecos.end(), [&](const std::pair<int, int>& r) {
        return h.eco && h.eco >= r.first && h.eco <= r.second;
      }))
    return false;
  if (dateFrom.parts) {
    const int c = compare(h.date, dateFrom);
    if (c == 2 || c < 0)
      return false;
  }
  if (dateTo.parts) {
    const int c = compare(h.date, dateTo);
    if (c == 2 || c > 0)
      return false;
  }
  return true;
}

}  // namespace Trovik::Querying
