// SAN move decoding for "make": turns a PGN move word into an engine move of a
// position. Exact SAN first; then lenient readings (missing or extra capture marks and
// disambiguations, promotions without "=", coordinate notation); last, a look-ahead
// that keeps the candidate which lets the rest of the game be read. Every word accepted
// only leniently or by the look-ahead is counted as corrected. The look-ahead's work per
// game is bounded, so no game costs more than a fixed multiple of its length.
#ifndef VELTRANE_DATABASE_PGN_SAN_H
#define VELTRANE_DATABASE_PGN_SAN_H

#include <cstddef>
#include <cstdint>

#include "board/position.h"

namespace Trovik::Pgn {

// The scanner's start position (the standard one), set by init.
extern Position RootPos;

// Sets the calling thread's look-ahead budget for a game of `words` move words (before
// decoding it).
void start_game_budget(std::size_t words);

// The look-ahead's work on the calling thread's current game so far: the replays it has
// started and the words it has decoded in them, at most the budget.
std::int64_t look_ahead_work();

// The move of pos that the PGN move word names, or MOVE_NONE (MOVE_NULL for a null move
// word "--"). `length` is the word's (the bytes before its NUL); `end` ends the game's
// words, for the look-ahead. A word read only leniently or by the look-ahead adds one to
// corrected.
Move san_to_move(const Position& pos, const char* word, std::size_t length, const char* end,
                 std::size_t& corrected);

// True when word reads as m in pos, allowing missing or extra capture marks and
// disambiguations and promotions without "=".
bool move_is_san(const Position& pos, Move m, const char* word);

// Plays m and then the words after word; returns the first word that fails to decode,
// or end when every later word was decoded.
const char* play_game(const Position& pos, Move m, const char* word, const char* end);

// True when m may be played in pos (pseudo-legal and leaving no king in check).
bool is_playable(const Position& pos, Move m);

}  // namespace Trovik::Pgn

#endif
