// The board's start-up: the read-only tables every reader of positions needs, the
// engine's and the database's alike.
#ifndef VELTRANE_BOARD_INIT_H
#define VELTRANE_BOARD_INIT_H

// Fills the piece-square tables, the attack tables and the hashing keys, in that order.
void init_board();

#endif
