// Move text: the coordinate notation of the UCI protocol ("e2e4", "e7e8q") and the
// standard algebraic notation of game scores ("Nf3", "exd5", "O-O", "e8=Q+", "Qh5#").
// The command loop, the search's reports and the game database all write moves here;
// reading SAN back is the database's decoder (Parser::san_to_move, database/pgn/san.h).
#ifndef VELTRANE_BOARD_NOTATION_H
#define VELTRANE_BOARD_NOTATION_H

#include <cstddef>
#include <string>

#include "board/position.h"
#include "board/types.h"

namespace UCI {

// "e4" style text of a square.
std::string square(Square s);
// Coordinate text of a move ("e2e4", "e7e8q", "(none)", "0000"); castling is the king's
// two-square step, or with chess960 the king taking its own rook ("e1h1").
std::string move(Move m, bool chess960);
// The legal move of pos written as text, or MOVE_NONE; lower-cases the
// promotion letter of a five-letter text in place.
Move to_move(const Position& pos, std::string& text);

}  // namespace UCI

namespace SAN {

// The SAN of the legal move m of pos: piece letter, the file, rank or square that tells
// it from the other pieces of its kind that may legally go to the same square, "x" for
// captures, "=Q" for promotions, "O-O"/"O-O-O" for castling (in Chess960 too), and "+"
// or "#" when it gives check or mate. pos is left as it was.
std::string move(Position& pos, Move m);

// The SAN of the legal move m of pos without the check mark, written to s (at least 8
// characters) and ended by a 0 character; returns its length. Allocates nothing.
std::size_t write(const Position& pos, Move m, char* s);

}  // namespace SAN

#endif
