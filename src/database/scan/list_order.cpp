// Keys of the list's order.
#include "database/scan/list_order.h"

namespace Trovik::Scan {

std::uint64_t order_key(Querying::ListOrder order, const Indexing::GameHeader& h) {
  const bool dated = h.date >> 9, rated = h.whiteElo && h.blackElo;
  const std::uint64_t rating = std::uint64_t(h.whiteElo) + h.blackElo;
  switch (order) {
    case Querying::ORDER_DATE: return dated ? h.date : UNKNOWN_KEY;
    case Querying::ORDER_NEWEST: return dated ? 0xFFFFFFFFu - h.date : UNKNOWN_KEY;
    case Querying::ORDER_RATING: return rated ? rating : UNKNOWN_KEY;
    case Querying::ORDER_HIGHEST: return rated ? 0x1FFFFu - rating : UNKNOWN_KEY;
    default: return 0;
  }
}

}  // namespace Trovik::Scan
