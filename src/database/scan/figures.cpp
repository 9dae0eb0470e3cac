// The explorer's figures: sums per game, means when the answer is written.
#include "database/scan/figures.h"

#include <charconv>

#include "database/common/json_text.h"

namespace Trovik {

namespace {

// sum / n rounded to the nearest whole number, halves up (n > 0).
std::int64_t rounded(std::int64_t sum, std::uint64_t n) {
  // Adding half of n before dividing rounds to nearest; doubling both sides keeps that half whole.
  // For 7 / 2, 16 / 4 gives 4.
  const std::int64_t twice = 2 * sum + std::int64_t(n), d = 2 * std::int64_t(n);
  // Integer division truncates toward zero, so a negative value is floored by hand: -7 / 2 gives
  // twice = -12, d = 4 and the result -3, a half rounded up.
  return twice >= 0 ? twice / d : -((-twice + d - 1) / d);
}

void number(std::string& out, std::int64_t n) {
  // Room for a sign and 19 digits; to_chars writes no terminator, so the length comes from its end
  // pointer.
  char digits[24];
  out.append(digits, std::size_t(std::to_chars(digits, digits + sizeof(digits), n).ptr - digits));
}

}  // namespace

void Figures::add(const GameFigures& g, GameResult result, Color mover) {
  if (g.whiteElo && g.blackElo) {
    ++rated;
    ratingSum += std::uint64_t(g.whiteElo) + g.blackElo;
    if (result == WHITE_WINS || result == BLACK_WINS || result == DRAWN) {
      ++scored;
      opponentSum += mover == WHITE ? g.blackElo : g.whiteElo;
      const GameResult won = mover == WHITE ? WHITE_WINS : BLACK_WINS;
      score += result == won ? 1 : result == DRAWN ? 0 : -1;
    }
  }
  // The year sits above the low nine bits; a date with year 0 is left out.
  if (g.date >> 9) {
    ++dated;
    yearSum += g.date >> 9;
    // On equal dates the lowest record offset wins, so the outcome doesn't depend on the order of
    // adding.
    if (g.date > lastDate || (g.date == lastDate && g.record < lastRecord))
      lastDate = g.date, lastRecord = g.record;
  }
}

void Figures::add(const Figures& other) {
  rated += other.rated;
  ratingSum += other.ratingSum;
  scored += other.scored;
  opponentSum += other.opponentSum;
  score += other.score;
  dated += other.dated;
  yearSum += other.yearSum;
  if (other.lastDate > lastDate || (other.lastDate && other.lastDate == lastDate && other.lastRecord < lastRecord))
    lastDate = other.lastDate, lastRecord = other.lastRecord;
}

void append_figures(std::string& out, const Figures& f, std::string_view lastPlayed, bool sums) {
  if (f.rated) {
    out += ", \"average rating\": ";
    // Each rated game added two ratings, hence twice the count.
    number(out, rounded(std::int64_t(f.ratingSum), 2 * f.rated));
  }
  if (f.scored) {
    out += ", \"performance\": ";
    // Mean opponent rating plus 400 times wins less losses per game: a win over 2400 and a draw
    // with 2500 give (4900 + 400) / 2 = 2650.
    number(out, rounded(std::int64_t(f.opponentSum) + 400 * f.score, f.scored));
  }
  if (f.dated) {
    out += ", \"last played\": ";
    append_json_string(out, lastPlayed);
    out += ", \"average year\": ";
    number(out, rounded(std::int64_t(f.yearSum), f.dated));
  }
  if (!sums)
    return;
  // This order must match the indexes in set_figure_sum; lastRecord is not passed on.
  const std::int64_t all[FIGURE_SUMS] = {
      std::int64_t(f.rated),       std::int64_t(f.ratingSum), std::int64_t(f.scored),
      std::int64_t(f.opponentSum), f.score,                   std::int64_t(f.dated),
      std::int64_t(f.yearSum),     std::int64_t(f.lastDate)};
  out += ", \"sums\": [";
  for (std::size_t i = 0; i < FIGURE_SUMS; ++i) {
    out += i ? ", " : "";
    number(out, all[i]);
  }
  out += "]";
}

void set_figure_sum(Figures& f, std::size_t i, std::int64_t value) {
  // The null slots 4 and 7 are fields of other types, set by their own branches; an index past the
  // end changes nothing.
  std::uint64_t* const fields[FIGURE_SUMS] = {&f.rated, &f.ratingSum, &f.scored, &f.opponentSum,
                                              nullptr,  &f.dated,     &f.yearSum, nullptr};
  if (i == 4)
    f.score = value;
  else if (i == 7)
    f.lastDate = std::uint32_t(value);
  else if (i < FIGURE_SUMS)
    *fields[i] = std::uint64_t(value);
}

}  // namespace Trovik
