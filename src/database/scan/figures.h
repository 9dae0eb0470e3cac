// The explorer's figures of a move or a position besides its counts: the players' mean
// rating, the performance of the side that plays the move, and the dates of the games.
// They come from the index's header records (the ratings and the packed date), so a scan
// without the index has none. Each thread keeps them as fixed sums beside its counts; the
// sums of the threads (and of the shards of a cut database, "merge") add up exactly, and
// become the answer's whole numbers only when the answer is written.
#ifndef VELTRANE_DATABASE_SCAN_FIGURES_H
#define VELTRANE_DATABASE_SCAN_FIGURES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/types.h"
#include "database/format/record.h"

namespace Trovik {

// What a matching game brings to the figures, from its header record.
struct GameFigures {
  std::uint16_t whiteElo = 0, blackElo = 0;  // 0: unknown
  std::uint32_t date = 0;                    // packed (game_records.h); year 0: unknown
  std::uint64_t record = 0;                  // the game's record, for the text of its date
};

// The sums behind the figures.
struct Figures {
  std::uint64_t rated = 0;        // games where both ratings are known
  std::uint64_t ratingSum = 0;    // the sum of both ratings over them
  std::uint64_t scored = 0;       // those of them with a result ("*" has none)
  std::uint64_t opponentSum = 0;  // the sum of the mover's opponents' ratings over these
  std::int64_t score = 0;         // the mover's wins less its losses in these
  std::uint64_t dated = 0;        // games whose date has a known year
  std::uint64_t yearSum = 0;      // the sum of their years
  std::uint32_t lastDate = 0;     // the latest packed date among them (0: none)
  std::uint64_t lastRecord = 0;   // the first game of that date in file order
  void add(const GameFigures& g, GameResult result, Color mover);
  void add(const Figures& other);
};

// The number of sums a shard's answer gives for a Figures ("sums"), in the order of the
// fields above up to lastDate.
constexpr std::size_t FIGURE_SUMS = 8;

// Appends the figures as the answer's keys, each after ", ": "average rating",
// "performance", "last played" (lastPlayed, the PGN text of the latest date) and
// "average year", those that have games to stand on; with `sums`, then "sums": the list
// of the FIGURE_SUMS sums, for merge.
void append_figures(std::string& out, const Figures& f, std::string_view lastPlayed, bool sums);

// Sets sum i (0 .. FIGURE_SUMS - 1, as append_figures lists them) of f.
void set_figure_sum(Figures& f, std::size_t i, std::int64_t value);

}  // namespace Trovik

#endif
