// The query key "opening": texts that a game's named opening (as "make" classified it)
// must begin with, letter case aside. The names built into the program are few, so the
// filter marks the numbers of those it accepts once, and a game costs one look-up.
#ifndef VELTRANE_DATABASE_QUERY_OPENING_FILTER_H
#define VELTRANE_DATABASE_QUERY_OPENING_FILTER_H

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace Trovik::Querying {

class OpeningFilter {
 public:
  // Adds a text: a game passes when its opening's name begins with any of them.
  void add(const std::string& prefix);
  bool active() const { return !accepted.empty(); }
  // True when the game of that opening number passes (every game, when no text is given).
  bool passes(std::uint16_t opening) const {
    return accepted.empty() || (opening < accepted.size() && accepted[opening]);
  }

 private:
  std::vector<bool> accepted;  // by opening number; 0 (no opening) never
  std::unordered_set<std::string> added;  // the texts, folded
};

}  // namespace Trovik::Querying

#endif
