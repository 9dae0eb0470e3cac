// Query results: totals over all threads and the list of matches in file order.
#include "database/results.h"

#include <iostream>
#include <sstream>

#include "database/db_file.h"
#include "misc.h"

namespace Trovik {

// Turns the threads' query records into one answer document and prints it. A first pass sums the
// counters, because the totals stand ahead of the list; a second writes the matches in vector
// order, with skip and limit counted across all threads. Both are read from the first record, so
// the vector must not be empty.
std::string result_document(const std::vector<const Data*>& threads, std::int64_t elapsed) {
  const Data& main = *threads[0];
  std::uint64_t total = 0, moves = 0;
  for (const Data* d : threads) {
    total += d->matches.size();
    moves += d->movesScanned;
  }
  // The test keeps the unsigned subtraction from wrapping. With 10 matches, skip 3 and limit 5, 7
  // remain and 5 are listed; limit 0 means no limit.
  std::uint64_t listed = total > main.skip ? total - main.skip : 0;
  if (main.limit && main.limit < listed)
    listed = main.limit;
  // The added millisecond keeps the division below from dividing by zero.
  const std::uint64_t time = std::uint64_t(elapsed) + 1;
  std::ostringstream os;
  os << "{"
     << "\n    \"moves\": " << moves << ","
     << "\n    \"match count\": " << listed << ","
     << "\n    \"moves/second\": " << moves * 1000 / time << ","
     << "\n    \"processing time (ms)\": " << time << ","
     << "\n    \"matches\":"
     << "\n    [";
  std::uint64_t seen = 0, written = 0;
  for (const Data* d : threads)
    for (const MatchingGame& g : d->matches) {
      if (seen++ < main.skip)
        continue;
      // This leaves only the inner loop; a later thread's list stops here again.
      if (written == listed)
        break;
      os << (written++ ? ", " : "") << "\n        { \"ofs\": " << g.ofs << ", \"ply\": [";
      for (std::size_t i = 0; i < g.plies.size(); ++i)
        os << (i ? ", " : "") << g.plies[i];
      os << "] }";
    }
  os << "\n    ]\n}";
  return os.str();
}

void report(const std::vector<const Data*>& threads, std::int64_t startTime) {
  // Taken first, so unmapping and formatting are not counted.
  const std::int64_t elapsed = now() - startTime;
  mem_unmap(const_cast<std::uint16_t*>(threads[0]->baseAddress), threads[0]->mapping);
  const std::string text = result_document(threads, elapsed);
  sync_cout << text << sync_endl;
}

}  // namespace Trovik
