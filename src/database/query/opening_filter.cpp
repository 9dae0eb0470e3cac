// The opening filter: each name of the table is compared with the text once.
#include "database/query/opening_filter.h"

#include "database/pgn/named_openings.h"

namespace Trovik::Querying {

void OpeningFilter::add(const std::string& prefix) {
  const Pgn::NamedOpenings& names = Pgn::NamedOpenings::get();
  accepted.resize(names.size() + 1);
  const std::string folded = Pgn::fold_case(prefix);
  for (std::size_t n = 1; n <= names.size(); ++n)
    if (Pgn::fold_case(names.opening(Pgn::OpeningNumber(n))->name)
            .compare(0, folded.size(), folded) == 0)
      accepted[n] = true;
}

}  // namespace Trovik::Querying
