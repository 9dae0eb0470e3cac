// The game recorder: decodes the moves of each game the scanner hands over against the
// board and, when the game starts from the standard position and every word is a legal
// move, builds its database record. Games it cannot store are reported on a log stream,
// except broken ones (a scanner's problem or a wrong move), whose fault it hands back for
// a report that says where the game stands in the file.
//
// Record of a game of n moves (12 + 2n bytes, no file header, no padding):
//   bytes 0..7        game offset in the PGN file, unsigned 64-bit, big-endian
//   bytes 8..9        result, 16-bit little-endian: 1 White won, 2 Black won, 3 draw, 4 none
//   bytes 10..9+2n    the moves, engine 16-bit Move codes, little-endian, never 0
//   bytes 10+2n..     0: end of the game
#ifndef VELTRANE_DATABASE_PGN_RECORDER_H
#define VELTRANE_DATABASE_PGN_RECORDER_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "board/position.h"
#include "database/common/db_file.h"
#include "database/format/record.h"
#include "database/pgn/named_openings.h"
#include "database/pgn/scanner.h"
#include "database/pgn/san.h"

namespace Trovik::Pgn {

// One recorder per thread: it owns the board's state records and the record being built.
class GameRecorder {
 public:
  // Decodes one game; writes its record to `out` when it is to be stored and reports on
  // `log` why a game is not stored, or, for a broken game, sets `fault` to what is wrong
  // (left empty for the others). Returns the record's size, 0 when it was not stored.
  std::size_t record(const GameText& g, Common::RecordWriter& out, std::ostream& log,
                     std::size_t& corrected, std::string& fault);
  // The bytes of the last record written.
  const std::uint8_t* last_record() const { return bytes; }
  // The opening of the last record written: the last named position its game reached
  // within its first OPENING_PLIES plies (NO_OPENING when none).
  OpeningNumber last_opening() const { return opening; }

 private:
  // Sets pos to the start of a game: the standard position, or the checked FEN tag.
  void set_start(Position& pos, const std::string& fen);

  const NamedOpenings& names = NamedOpenings::get();
  OpeningNumber opening = NO_OPENING;
  StateInfo states[Format::MAX_GAME_MOVES + 1];
  std::uint8_t bytes[Format::record_size(Format::MAX_GAME_MOVES)];
};

}  // namespace Trovik::Pgn

#endif
