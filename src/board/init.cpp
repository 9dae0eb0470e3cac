// The piece-square tables live with the evaluation but belong to the board's start-up:
// every position keeps its piece-square score as moves are made.
#include "board/init.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"

void init_board() {
  PSQT::init();
  Bitboards::init();
  Position::init();
}
