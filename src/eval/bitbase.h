// The KPK bitbase: one bit per king-and-pawn-versus-king position (pawn side
// normalised to White, pawn on files a-d), set when the pawn's side wins.
// The bits are a constant table (eval/kpk_bitbase.h) that tools/gen_tables.cpp
// computes by a retrograde fixed-point analysis; probed by the KPK and KPKP
// endgame evaluations.
#ifndef VELTRANE_EVAL_BITBASE_H
#define VELTRANE_EVAL_BITBASE_H

#include "board/types.h"

namespace Bitbases {

// 2 sides to move x 24 pawn squares (files a-d, ranks 2-7) x 64 x 64 king squares.
constexpr unsigned MAX_INDEX = 2 * 24 * 64 * 64;

// The bit of a position: bits 0-5 white king, 6-11 black king, 12 side to
// move, 13-14 pawn file, 15-17 six minus the pawn's rank index.
inline unsigned index(Color us, Square bksq, Square wksq, Square psq) {
  return unsigned(wksq) | (unsigned(bksq) << 6) | (unsigned(us) << 12) | (unsigned(file_of(psq)) << 13) |
         (unsigned(RANK_7 - rank_of(psq)) << 15);
}

// True if the position (pawn side as White, pawn on files a-d, ranks 2-7) is a win.
bool probe(Square wksq, Square wpsq, Square bksq, Color us);

}  // namespace Bitbases

#endif
