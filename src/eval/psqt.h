// Piece-square tables: for every coloured piece and square a packed score
// that already contains the piece's material value. The position keeps the
// sum of these entries incrementally; the evaluation starts from that sum.
#ifndef VELTRANE_EVAL_PSQT_H
#define VELTRANE_EVAL_PSQT_H

#include "board/types.h"

namespace PSQT {

extern Score psq[PIECE_NB][SQUARE_NB];

// Fills the black half of PieceValue and the whole of psq.
void init();

}  // namespace PSQT

#endif
