// Keys of the list's order.
#include "database/scan/list_order.h"

namespace Trovik {

std::uint64_t order_key(ListOrder order, const GameHeader& h) {
  // The year sits above the low 9 bits, so a date without one shifts to 0 and gets UNKNOWN_KEY.
  const bool dated = h.date >> 9, rated = h.whiteElo && h.blackElo;
  const std::uint64_t rating = std::uint64_t(h.whiteElo) + h.blackElo;
  switch (order) {
    case ORDER_DATE: return dated ? h.date : UNKNOWN_KEY;
    case ORDER_NEWEST: return dated ? 0xFFFFFFFFu - h.date : UNKNOWN_KEY;
    case ORDER_RATING: return rated ? rating : UNKNOWN_KEY;
    // Subtracting reverses the order: a sum of 5200 gives 125871, ahead of 5000 with 126071.
    case ORDER_HIGHEST: return rated ? 0x1FFFFu - rating : UNKNOWN_KEY;
    default: return 0;
  }
}

}  // namespace Trovik
