// Header conditions of a query: the players, event, site, date, ratings and ECO code a
// game must have, checked from the game index before any replay. The query compiler
// reads them (compiler.cpp); resolve() then marks, once per distinct name in the index, the
// names that one of the texts fits (name_matcher.h), so that each game costs a few look-ups: a bit per
// dictionary entry and field (a field's bits fit the processor's caches).
#ifndef VELTRANE_DATABASE_QUERY_HEADER_FILTER_H
#define VELTRANE_DATABASE_QUERY_HEADER_FILTER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/index/index.h"
#include "database/query/opening_filter.h"

namespace Trovik {

// A date or the start of one: 1 to 3 parts (year, month, day).
struct DatePrefix {
  int parts = 0;
  std::uint32_t part[3] = {};
};

struct HeaderFilter {
  enum Field { WHITE, BLACK, PLAYER, EVENT, SITE, FIELD_NB };
  std::vector<std::string> texts[FIELD_NB];  // as the query gives them; a game passes with any
  DatePrefix dateFrom, dateTo;
  int eloMin = -1, eloMax = -1;              // -1: no condition
  std::vector<std::pair<int, int>> ecos;     // packed ECO ranges, any of them
  OpeningFilter openings;                    // the game's named opening (Index::opening)

  // Marks the dictionary entries that the text conditions accept, on up to `threads` threads.
  void resolve(const Index& index, std::size_t threads = 1);
  // True when the game's header passes every condition (once resolved).
  bool passes(const GameHeader& h) const {
    if (names && (((names & 1 << WHITE) && !accepts(WHITE, h.white)) ||
                  ((names & 1 << BLACK) && !accepts(BLACK, h.black)) ||
                  ((names & 1 << PLAYER) && !accepts(PLAYER, h.white) && !accepts(PLAYER, h.black)) ||
                  ((names & 1 << EVENT) && !accepts(EVENT, h.event)) ||
                  ((names & 1 << SITE) && !accepts(SITE, h.site))))
      return false;
    return !others || others_pass(h);
  }

 private:
  bool accepts(Field f, std::uint32_t id) const {  // NO_STRING is past every entry
    return id < stringCount && (accepted[f][id >> 6] >> (id & 63) & 1);
  }
  // The conditions on the date, the ratings and the ECO code.
  bool others_pass(const GameHeader& h) const;

  unsigned names = 0;           // bit f: texts[f] is a condition
  bool others = false;          // a date, rating or ECO condition is given
  std::uint32_t stringCount = 0;
  std::vector<std::uint64_t> accepted[FIELD_NB];  // per field, bit id: texts[f] accepts entry id
};

// Reads a date prefix such as "1990", "2010.06" or "2010.06.15"; false when it is none.
bool date_prefix(const std::string& text, DatePrefix& d);

// The range of packed ECO codes that an ECO prefix such as "B", "B9" or "B90" covers;
// false when the text is not one.
bool eco_range(const std::string& text, std::pair<int, int>& range);

}  // namespace Trovik

#endif
