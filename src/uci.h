// The text front end: the command loop that reads one command per line and
// dispatches it, the "position" command, and the protocol text of squares,
// moves and scores. Positions that arrive from outside (the "position"
// command, benchmark files) pass one safety check before the engine uses them.
#ifndef VELTRANE_UCI_H
#define VELTRANE_UCI_H

#include <istream>
#include <string>

#include "board/position.h"
#include "board/types.h"

constexpr const char* StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace UCI {

// Reads and runs commands until "quit" or the end of input; with arguments,
// runs them once as a single command. Returns the program's exit status.
int loop(int argc, char* argv[]);

// Sets pos (and its record list states) from the words of a "position"
// command; an unsafe position is refused with an "info string" line and
// pos and states stay as they were.
void position(Position& pos, std::istream& is, StateListPtr& states);

// Why pos cannot be handled safely (a side without exactly one king, more
// than 16 pieces of a side, a pawn on the first or last rank, the side not
// to move in check); empty when it can.
std::string position_fault(const Position& pos);

// "e4" style text of a square.
std::string square(Square s);
// Coordinate text of a move ("e2e4", "e7e8q", "(none)", "0000").
std::string move(Move m, bool chess960);
// The legal move of pos written as text, or MOVE_NONE; lower-cases the
// promotion letter of a five-letter text in place.
Move to_move(const Position& pos, std::string& text);
// "cp N" (centipawns) or "mate N" (moves to mate, negative when mated).
std::string value(Value v);
// The "info" lines of the search state of pos's thread after a search of
// depth with the window (alpha, beta), separated by line breaks.
std::string pv(const Position& pos, Depth depth, Value alpha, Value beta);

}  // namespace UCI

#endif
