// The text front end: the command loop that reads one command per line and
// dispatches it, the "position" command, and the protocol text of scores and
// search lines (move text is in board/notation.h). Positions that arrive from outside (the "position"
// command, benchmark files) pass the board's safety check (board/position_check.h) before
// the engine uses them.
#ifndef VELTRANE_UCI_UCI_H
#define VELTRANE_UCI_UCI_H

#include <istream>
#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "board/types.h"

namespace UCI {

// Reads and runs commands until "quit" or the end of input; with arguments,
// runs them once as a single command. Returns the program's exit status.
int loop(int argc, char* argv[]);

// Sets pos (and its record list states) from the words of a "position"
// command; an unsafe position is refused with an "info string" line and
// pos and states stay as they were.
void position(Position& pos, std::istream& is, StateListPtr& states);

// "cp N" (centipawns) or "mate N" (moves to mate, negative when mated).
std::string value(Value v);
// The "info" lines of the search state of pos's thread after a search of
// depth with the window (alpha, beta), separated by line breaks.
std::string pv(const Position& pos, Depth depth, Value alpha, Value beta);

}  // namespace UCI

#endif
