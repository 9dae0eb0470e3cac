// The KPK bitbase: one bit per king-and-pawn-versus-king position (pawn side
// normalised to White, pawn on files a-d), set when the pawn's side wins.
// Built at start-up by a retrograde fixed-point computation; probed by the
// KPK and KPKP endgame evaluations.
#ifndef VELTRANE_EVAL_BITBASE_H
#define VELTRANE_EVAL_BITBASE_H

#include "board/types.h"

namespace Bitbases {

// Computes the bitbase; needs the bitboard tables.
void init();

// True if the position (pawn side as White, pawn on files a-d, ranks 2-7) is a win.
bool probe(Square wksq, Square wpsq, Square bksq, Color us);

}  // namespace Bitbases

#endif
