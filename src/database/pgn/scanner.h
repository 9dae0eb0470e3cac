// PGN scanner: cuts the mapped text of a PGN file into games with a table-driven state
// machine (a class per byte, an action per state and class). For each game it collects
// the move words, the FEN tag's value, the game's byte offset, its result and the range
// of its bytes and hands them to a GameSink (the game recorder of "make"). Comments
// ("{...}" and "; to the end of the line"), variations, glyphs and other tag values are
// skipped; games of a non-standard "Variant" are skipped whole and not handed over. A game
// whose move text breaks the PGN rules is handed over with what is wrong, and the scan
// goes on at the next line that opens a tag.
#ifndef VELTRANE_DATABASE_PGN_SCANNER_H
#define VELTRANE_DATABASE_PGN_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "database/format/record.h"

namespace Trovik::Pgn {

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
  Format::GameResult result;
  bool truncated;           // the move words did not fit their buffer
  bool fenTruncated;        // the FEN value did not fit its buffer
  const char* text;         // the game's bytes in the scanned text: from its start (its
  const char* textEnd;      // offset) to the end of its result line or the next game
  const char* problem;      // null, or what breaks the PGN rules in the move text, in words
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

// The scanner with all it carries from one byte to the next. It reads the text in runs up
// to a given byte and can be copied between runs, so that a scan may stop anywhere and go
// on later (or from a copy, with another sink): the games it hands over are then exactly
// those of one scan over the whole text.
class PgnScanner {
 public:
  // A scanner of the text [begin, end) that reads `at` next, between games (as at the start
  // of a text), and gives the next game the offset `offset`.
  PgnScanner(const char* begin, const char* end, const char* at, std::uint64_t offset);

  // Reads until the next byte to read is `until` or later.
  void run(const char* until, GameSink& sink, ScanCounters& counters);
  // Ends the text once run has read all of it: a last game needs no line feed after its
  // result, nor a result.
  void finish(GameSink& sink, ScanCounters& counters);

  // True when the scanner is in every way a new one made at `at` with the game offset `offset`.
  bool fresh_at(const char* at, std::uint64_t offset) const;
  // The byte it reads next.
  const char* next() const { return nextByte; }

 private:
  void push(int s);
  void pop();
  void append_move_byte(char c);
  const char* read_word(const char* p, const char* until);
  const char* skip_run(const char* p, const char* until) const;
  void end_word();
  void set_result(const char* p);
  void end_game(const char* textEnd);
  void start_game(const char* p);
  void reset_game();
  const char* open_tag(const char* p);
  void break_game(const char* p);

  const char* begin;
  const char* end;
  const char* nextByte;
  GameSink* sink = nullptr;          // of the current run
  ScanCounters* counters = nullptr;  // of the current run

  int state;
  int stack[STATE_STACK_SIZE];
  int depth = 0;
  int excess = 0;  // pushes beyond the stack's capacity (always of nested variations)
  std::size_t movesLen = 0;
  std::size_t lastWordEnd = 0;
  std::size_t fenLen = 0;
  bool truncated = false;
  bool fenTruncated = false;
  int side = 0;
  Format::GameResult result = Format::NO_RESULT;
  std::uint64_t gameOffset;
  const char* gameStart;
  char moves[MOVE_BUFFER_SIZE];
  char fen[FEN_BUFFER_SIZE];
  std::string problem;  // of the game being read; empty while it keeps the rules
};

// Scans the whole text [begin, end).
void scan(const char* begin, const char* end, std::uint64_t firstOffset, GameSink& sink,
          ScanCounters& counters);

}  // namespace Trovik::Pgn

#endif
