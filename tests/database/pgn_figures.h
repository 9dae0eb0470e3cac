// The explorer's figures of a group of games as the tests read them from the PGN tags
// themselves (by pattern, with the test's own arithmetic): the mean of both ratings where
// both are known, the performance of the side that plays the move, the latest date and
// the mean year, whole numbers rounded to the nearest (halves up).
#ifndef VELTRANE_TESTS_DATABASE_PGN_FIGURES_H
#define VELTRANE_TESTS_DATABASE_PGN_FIGURES_H

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <tuple>

namespace pgntest {

// A tag's value, "" when the game has none.
inline std::string tag(const std::map<std::string, std::string>& tags, const std::string& name) {
  const auto it = tags.find(name);
  return it == tags.end() ? "" : it->second;
}

// A rating tag: a whole number from 1 to 65535, else 0 (unknown).
inline long long rating_of(const std::string& text) {
  static const std::regex number(R"(\s*([0-9]{1,5})\s*)");
  std::smatch m;
  if (!std::regex_match(text, m, number)) return 0;
  const long long v = std::stoll(m[1]);
  return v < 65536 ? v : 0;
}

// A date tag as (year, month, day), unknown parts 0 (a year of 0 is unknown).
inline std::tuple<int, int, int> date_of(const std::string& text) {
  static const std::regex date(R"(\s*([0-9]{4})(?:\.([0-9?]{2})(?:\.([0-9?]{2}))?)?.*)");
  std::smatch m;
  if (!std::regex_match(text, m, date)) return {0, 0, 0};
  auto part = [&](int i, int most) {
    const std::string p = m[i];
    const int v = p.size() == 2 && p.find('?') == std::string::npos ? std::stoi(p) : 0;
    return v >= 1 && v <= most ? v : 0;
  };
  const int month = part(2, 12);
  return {std::stoi(m[1]), month, month ? part(3, 31) : 0};
}

// The sums of a group of games, added game by game in file order.
struct FigureSums {
  long long rated = 0, ratingSum = 0, scored = 0, opponentSum = 0, score = 0, dated = 0, yearSum = 0;
  std::tuple<int, int, int> last{0, 0, 0};
  std::string lastText;

  // A game of the group, whose side to move at the match is White when `whiteMoves`.
  void add(const std::map<std::string, std::string>& tags, bool whiteMoves) {
    const long long w = rating_of(tag(tags, "WhiteElo")), b = rating_of(tag(tags, "BlackElo"));
    const std::string result = tag(tags, "Result");
    if (w && b) {
      ++rated;
      ratingSum += w + b;
      if (result == "1-0" || result == "0-1" || result == "1/2-1/2") {
        ++scored;
        opponentSum += whiteMoves ? b : w;
        const std::string won = whiteMoves ? "1-0" : "0-1", lost = whiteMoves ? "0-1" : "1-0";
        score += result == won ? 1 : result == lost ? -1 : 0;
      }
    }
    const auto d = date_of(tag(tags, "Date"));
    if (std::get<0>(d) > 0) {
      ++dated;
      yearSum += std::get<0>(d);
      if (d > last) last = d, lastText = tag(tags, "Date");
    }
  }

  // Adds the figures' keys to an entry of the answer.
  void put(nlohmann::json& entry) const {
    auto mean = [](double sum, double n) { return static_cast<long long>(std::floor(sum / n + 0.5)); };
    if (rated) entry["average rating"] = mean(double(ratingSum), 2.0 * double(rated));
    if (scored) entry["performance"] = mean(double(opponentSum + 400 * score), double(scored));
    if (dated) {
      entry["last played"] = lastText;
      entry["average year"] = mean(double(yearSum), double(dated));
    }
  }
};

}  // namespace pgntest

#endif
