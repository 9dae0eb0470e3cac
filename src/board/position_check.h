// The one test of whether a position is one the board can hold safely, for every reader
// of positions from outside: the "position" command and benchmark files (a whole
// position), the database's game recorder (a FEN tag's placement) and the explorer (the
// scan's board before it writes SAN from the full board).
#ifndef VELTRANE_BOARD_POSITION_CHECK_H
#define VELTRANE_BOARD_POSITION_CHECK_H

#include <string>

#include "board/position.h"
#include "board/types.h"

// Why a placement cannot be held (a side without exactly one king, more than 16 pieces
// of a side, a pawn on the first or last rank), from the squares of each side's pieces,
// of both kings and of all pawns; null when it can. The texts are fixed: asking costs
// nothing.
const char* placement_fault(Bitboard white, Bitboard black, Bitboard kings, Bitboard pawns);

// Why pos cannot be handled safely: its placement's fault, or the side not to move in
// check; empty when it can.
std::string position_fault(const Position& pos);

// Why a FEN text is not the position it seems to name, for the "position"
// command: a placement that is not 8 ranks of 8 squares (the reader would move
// the pieces after a ninth square) or a side to move other than w or b (read as
// black); empty when it is.
std::string fen_text_fault(const std::string& fen);

// The FEN of pos without the castling rights whose king is not on e1 or e8,
// unless pos is a Chess960 one: outside Chess960 such a right makes castling
// moves whose text is another move's (5K1R w K: f1g1) or none (6KR w K: g1g1).
// The reader drops a right without its rook so too.
std::string without_stray_castling(const Position& pos);

#endif
