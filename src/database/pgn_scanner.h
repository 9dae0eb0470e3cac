// PGN scanner: cuts the mapped text of a PGN file into games with a table-driven state
// machine (a class per byte, an action per state and class). For each game it collects
// the move words, the FEN tag's value, the game's byte offset, its result and the range
// of its bytes and hands them to a GameSink (the game recorder of "make"). Comments, variations, glyphs and
// other tag values are skipped; games of a non-standard "Variant" are skipped whole.
#ifndef VELTRANE_DATABASE_PGN_SCANNER_H
#define VELTRANE_DATABASE_PGN_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "database/trovik.h"

namespace Parser {

constexpr std::size_t MOVE_BUFFER_SIZE = 8192;
constexpr std::size_t FEN_BUFFER_SIZE = 256;
constexpr int STATE_STACK_SIZE = 16;

// One game as the scanner hands it over. `words` holds NUL-terminated move words.
struct GameText {
  const char* words;
  const char* wordsEnd;
  const char* fen;          // empty range when the game has no FEN tag
  const char* fenEnd;
  std::uint64_t offset;     // byte offset of the game in the PGN file
  Trovik::GameResult result;
  bool truncated;           // the move words did not fit their buffer
  bool fenTruncated;        // the FEN value did not fit its buffer
  const char* text;         // the game's bytes in the scanned text: from its start (its
  const char* textEnd;      // offset) to the end of its result line or the next game
};

// Receives each game found by the scanner.
class GameSink {
 public:
  virtual ~GameSink() = default;
  virtual void game(const GameText& g) = 0;
};

struct ScanCounters {
  std::int64_t games = 0;   // games handed to the sink
  std::int64_t moves = 0;   // move words read in all games
};

// Fills the class and transition tables; run once at start-up.
void init_scanner_tables();

// Scans [begin, end). Returns true when the whole text was read; false on a syntax error,
// with the error report (ending in a line feed) in `error`.
bool scan(const char* begin, const char* end, std::uint64_t firstOffset, GameSink& sink,
          ScanCounters& counters, std::string& error);

}  // namespace Parser

#endif
