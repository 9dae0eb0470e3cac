// Reports on the broken games "make" skips: each one says where the game stands in the
// PGN file, in the words of a person looking at the file (its number, its players, the
// line and byte of its first tag line), and what is wrong with it:
//   Skipped game 7 (A - B), line 90, byte 2310: Wrong move notation: Qxe1 (White's move 23)
// The import's threads note the games as they meet them, in chunks of the text; the game
// numbers and lines are only known once the chunks are taken in file order, so the writer
// completes the reports then, counting the lines as it goes.
#ifndef VELTRANE_DATABASE_PGN_SKIP_REPORT_H
#define VELTRANE_DATABASE_PGN_SKIP_REPORT_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "database/pgn/scanner.h"

namespace Trovik::Pgn {

// A skipped game as a reader of a chunk notes it.
struct SkippedGame {
  std::size_t logAt;       // where its report stands in the chunk's log
  std::int64_t number;     // the game's number among the chunk's games, from 0
  const char* line;        // the start of its first tag line (or first line)
  std::string white, black, fault;
};

// Notes the game g, the chunk's game `number`, skipped for `fault`; `textBegin` is the
// first byte of the PGN text.
SkippedGame skipped_game(const GameText& g, std::int64_t number, std::string fault,
                         std::size_t logAt, const char* textBegin);

// The bytes of the PGN text as a report shows them on a terminal: printable ASCII and
// valid UTF-8 as they are, every other byte (a control byte, as of an escape sequence that
// a terminal would act on, or a byte of no UTF-8 character) written as \xNN.
std::string shown_text(std::string_view bytes);

// Completes the reports of the chunks, which it is handed in file order.
class SkipReporter {
 public:
  explicit SkipReporter(const char* textBegin) : begin(textBegin), counted(textBegin) {}

  // Writes the log of a chunk whose first game is the file's game gamesBefore + 1, with
  // the reports on its skipped games in their places.
  void write(std::ostream& out, const std::string& log, const std::vector<SkippedGame>& skipped,
             std::int64_t gamesBefore);

 private:
  const char* begin;
  const char* counted;      // lines are counted up to here
  std::uint64_t lines = 0;  // line feeds before `counted`
};

}  // namespace Trovik::Pgn

#endif
