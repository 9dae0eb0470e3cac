// The order of the listed matches ("order"): each match gets a key from its game's header
// record, and the list runs by key, ties in file order. Unknown dates and ratings have the
// largest key, so they come last both ways. With a limit, each chunk keeps only its first
// skip + limit matches in that order (a heap, without a copy per match), which hold the
// whole file's first skip + limit.
#ifndef VELTRANE_DATABASE_SCAN_LIST_ORDER_H
#define VELTRANE_DATABASE_SCAN_LIST_ORDER_H

#include <cstdint>

#include "database/index/game_records.h"
#include "database/query/records.h"
#include "database/scan/thread_record.h"

namespace Trovik {

// The key of a game in the order (not ORDER_FILE): by its packed date (a date counts when
// its year is known; one of unknown month or day comes before the known ones of its year,
// or after them newest first), or by the sum of both ratings (known when both are).
std::uint64_t order_key(ListOrder order, const GameHeader& h);

// The key of a game without a header record: after every known one.
constexpr std::uint64_t UNKNOWN_KEY = ~std::uint64_t(0);

// True when a match of that key and record stands before match b in the list (records
// follow file order).
inline bool listed_before(std::uint64_t key, std::uint64_t record, const MatchingGame& b) {
  return key < b.orderKey || (key == b.orderKey && record < b.record);
}
inline bool listed_before(const MatchingGame& a, const MatchingGame& b) {
  return listed_before(a.orderKey, a.record, b);
}

}  // namespace Trovik

#endif
