// The opening filter: the table's names are folded and sorted once for the program, so a
// text finds the names it begins as one range of them, and a text given again costs one
// look-up (a query may hold many thousands of texts).
#include "database/query/opening_filter.h"

#include <algorithm>
#include <utility>

#include "database/pgn/named_openings.h"

namespace Trovik::Querying {

namespace {

using FoldedName = std::pair<std::string, Pgn::OpeningNumber>;

// The names of the table folded, in order, each with its number; never freed, so that
// queries still compiling while the program ends may read it.
const std::vector<FoldedName>& folded_names() {
  static const std::vector<FoldedName>* const sorted = [] {
    const Pgn::NamedOpenings& names = Pgn::NamedOpenings::get();
    auto* v = new std::vector<FoldedName>;
    for (std::size_t n = 1; n <= names.size(); ++n)
      v->emplace_back(Pgn::fold_case(names.opening(Pgn::OpeningNumber(n))->name), Pgn::OpeningNumber(n));
    std::sort(v->begin(), v->end());
    return v;
  }();
  return *sorted;
}

}  // namespace

void OpeningFilter::add(const std::string& prefix) {
  const std::vector<FoldedName>& names = folded_names();
  accepted.resize(names.size() + 1);
  std::string folded = Pgn::fold_case(prefix);
  if (!added.insert(folded).second)
    return;
  for (auto it = std::lower_bound(names.begin(), names.end(), FoldedName(folded, 0));
       it != names.end() && it->first.compare(0, folded.size(), folded) == 0; ++it)
    accepted[it->second] = true;
}

}  // namespace Trovik::Querying
