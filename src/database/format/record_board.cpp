// The light board that plays record codes: its start position and its check test.
#include "database/format/record_board.h"

#include <cstring>

namespace Trovik::Format {

namespace {

// The start position, built once.
const RecordBoard& start_position() {
  static const RecordBoard start = [] {
    RecordBoard r;
    // put adds to the counts and XORs into the material key, so every field has to begin at zero.
    std::memset(&r, 0, sizeof(r));
    const char* placement = "RNBQKBNRPPPPPPPP";
    for (int i = 0; i < 16; ++i) {
      const PieceType pt = type_of(Piece(std::strchr(PieceToChar, placement[i]) - PieceToChar));
      r.board[i] = make_piece(WHITE, pt);
      // i ^ 56 flips the rank and keeps the file: a1 (0) pairs with a8 (56), a2 (8) with a7 (48).
      r.board[i ^ 56] = make_piece(BLACK, pt);
    }
    for (Square s = SQ_A1; s <= SQ_H8; ++s)
      if (r.board[s] != NO_PIECE) {
        // Only the squares are filled so far; lifting each piece and putting it back brings in the
        // bitboards, counts, material key and non-pawn material.
        const Piece pc = r.board[s];
        r.board[s] = NO_PIECE;
        r.put(pc, s);
      }
    r.castlingRights = ANY_CASTLING;
    r.epSquare = SQ_NONE;
    r.sideToMove = WHITE;
    return r;
  }();
  return start;
}

}  // namespace

// Looked up for both from and to, so a rook captured in its corner costs the right just as one
// that leaves it.
const int RecordBoard::RightsLost[SQUARE_NB] = {
    WHITE_OOO, 0, 0, 0, WHITE_OO | WHITE_OOO, 0, 0, WHITE_OO,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    BLACK_OOO, 0, 0, 0, BLACK_OO | BLACK_OOO, 0, 0, BLACK_OO};

void RecordBoard::reset() {
  std::memcpy(static_cast<void*>(this), &start_position(), sizeof(RecordBoard));
}

template <bool Full>
void RecordBoard::play_special(Move m, Square from, Square to, Piece pc) {
  const Color us = sideToMove;
  if constexpr (Full) {
    castlingRights &= ~(RightsLost[from] | RightsLost[to]);
    epSquare = SQ_NONE;
  }
  // The turn passes before the early returns, so a code that moves nothing still takes a ply.
  sideToMove = ~us;
  if (type_of(m) == CASTLING) {
    // The to-square is the rook's: e1 to h1 gives to > from, so the king lands on g1 and the rook
    // on f1.
    const bool kingSide = to > from;
    const Square kto = relative_square(us, kingSide ? SQ_G1 : SQ_C1);
    const Square rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
    // Start and landing squares can overlap, so the rook is read first and all four are emptied
    // before either piece is put down; put over a standing piece would leave that piece in the
    // counts and bitboards.
    const Piece rook = board[to];
    remove<Full>(from);
    remove<Full>(to);
    remove<Full>(kto);
    remove<Full>(rto);
    if (pc != NO_PIECE)
      put<Full>(pc, kto);
    if (rook != NO_PIECE)
      put<Full>(rook, rto);
    return;
  }
  if (pc == NO_PIECE || from == to)
    return;
  if (type_of(m) == ENPASSANT) {
    // For White's e5 to d6, 43 - 8 = 35, the pawn on d5. An arbitrary code can give a square off
    // the board, or from itself, whose piece is still needed below.
    const int capsq = int(to) - int(pawn_push(us));
    if (capsq >= SQ_A1 && capsq <= SQ_H8 && capsq != from)
      remove<Full>(Square(capsq));
  }
  remove<Full>(to);
  if (type_of(m) == PROMOTION && type_of(pc) == PAWN) {
    remove<Full>(from);
    put<Full>(make_piece(color_of(pc), promotion_type(m)), to);
    return;
  }
  relocate<Full>(pc, from, to);
  // e2 to e4 is 12 ^ 28 = 16, and the middle is (12 + 28) / 2 = 20, e3. The square is set whether
  // or not an enemy pawn can capture there.
  if (Full && type_of(pc) == PAWN && (int(to) ^ int(from)) == 16)
    epSquare = Square((int(from) + int(to)) / 2);
}

// play, inlined from the header elsewhere, calls these two; without them it would not link.
template void RecordBoard::play_special<true>(Move, Square, Square, Piece);
template void RecordBoard::play_special<false>(Move, Square, Square, Piece);

bool RecordBoard::in_check() const {
  if (!has_kings())
    return false;
  const Color us = sideToMove, them = ~us;
  const Square ksq = lsb(byColor[us] & byType[KING]);
  const Bitboard occ = byType[ALL_PIECES];
  // Looks outward from the king: a piece attacks it when the same step or ray from ksq reaches
  // that piece. Pawn steps have a direction, so the king's own colour is used: a white king on e1
  // is hit from d2 and f2.
  return ((StepAttacksBB[make_piece(us, PAWN)][ksq] & byType[PAWN]) |
          (StepAttacksBB[W_KNIGHT][ksq] & byType[KNIGHT]) |
          (StepAttacksBB[W_KING][ksq] & byType[KING]) |
          (attacks_bb<BISHOP>(ksq, occ) & (byType[BISHOP] | byType[QUEEN])) |
          (attacks_bb<ROOK>(ksq, occ) & (byType[ROOK] | byType[QUEEN]))) &
         byColor[them];
}

}  // namespace Trovik::Format
