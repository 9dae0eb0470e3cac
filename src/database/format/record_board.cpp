// The light board that plays record codes. Material key and non-pawn material are kept
// the way the engine's position keeps them (the count keys of Zobrist::psq, the
// middlegame piece values), so the patterns the query compiler builds compare directly.
#include "database/format/record_board.h"

#include <cstring>

#include "board/bitboard.h"
#include "board/position.h"

namespace Trovik {

namespace {

// The castling rights lost when a piece moves from or to each square.
int rights_lost(Square s) {
  switch (s) {
    case SQ_E1: return WHITE_OO | WHITE_OOO;
    case SQ_H1: return WHITE_OO;
    case SQ_A1: return WHITE_OOO;
    case SQ_E8: return BLACK_OO | BLACK_OOO;
    case SQ_H8: return BLACK_OO;
    case SQ_A8: return BLACK_OOO;
    default: return 0;
  }
}

// The start position, built once.
const RecordBoard& start_position() {
  static const RecordBoard start = [] {
    RecordBoard r;
    std::memset(&r, 0, sizeof(r));
    const char* placement = "RNBQKBNRPPPPPPPP";
    for (int i = 0; i < 16; ++i) {
      const PieceType pt = type_of(Piece(std::strchr(PieceToChar, placement[i]) - PieceToChar));
      r.board[i] = make_piece(WHITE, pt);
      r.board[i ^ 56] = make_piece(BLACK, pt);
    }
    for (Square s = SQ_A1; s <= SQ_H8; ++s)
      if (r.board[s] != NO_PIECE) {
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

// Puts a piece on an empty square.
void RecordBoard::put(Piece pc, Square s) {
  board[s] = pc;
  byType[ALL_PIECES] |= SquareBB[s];
  byType[type_of(pc)] |= SquareBB[s];
  byColor[color_of(pc)] |= SquareBB[s];
  materialKey ^= Zobrist::psq[pc][count[pc]++];
  if (type_of(pc) != PAWN && type_of(pc) != KING)
    nonPawnMaterial[color_of(pc)] += PieceValue[MG][pc];
}

// Takes away the piece on s, if any.
void RecordBoard::remove(Square s) {
  const Piece pc = board[s];
  if (pc == NO_PIECE)
    return;
  board[s] = NO_PIECE;
  byType[ALL_PIECES] ^= SquareBB[s];
  byType[type_of(pc)] ^= SquareBB[s];
  byColor[color_of(pc)] ^= SquareBB[s];
  materialKey ^= Zobrist::psq[pc][--count[pc]];
  if (type_of(pc) != PAWN && type_of(pc) != KING)
    nonPawnMaterial[color_of(pc)] -= PieceValue[MG][pc];
}

// Moves the piece on from to the empty square to; counts and keys stay as they are.
void RecordBoard::relocate(Square from, Square to) {
  const Piece pc = board[from];
  const Bitboard fromTo = SquareBB[from] ^ SquareBB[to];
  byType[ALL_PIECES] ^= fromTo;
  byType[type_of(pc)] ^= fromTo;
  byColor[color_of(pc)] ^= fromTo;
  board[from] = NO_PIECE;
  board[to] = pc;
}

void RecordBoard::reset() {
  std::memcpy(static_cast<void*>(this), &start_position(), sizeof(RecordBoard));
}

void RecordBoard::play(Move m) {
  const Square from = from_sq(m), to = to_sq(m);
  const Color us = sideToMove;
  const Piece pc = board[from];
  epSquare = SQ_NONE;
  castlingRights &= ~(rights_lost(from) | rights_lost(to));
  sideToMove = ~us;
  if (type_of(m) == CASTLING) {
    const bool kingSide = to > from;
    const Square kto = relative_square(us, kingSide ? SQ_G1 : SQ_C1);
    const Square rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
    const Piece rook = board[to];
    remove(from);
    remove(to);
    remove(kto);
    remove(rto);
    if (pc != NO_PIECE)
      put(pc, kto);
    if (rook != NO_PIECE)
      put(rook, rto);
    return;
  }
  if (pc == NO_PIECE || from == to)
    return;
  if (type_of(m) == ENPASSANT) {
    const int capsq = int(to) - int(pawn_push(us));
    if (capsq >= SQ_A1 && capsq <= SQ_H8 && capsq != from)
      remove(Square(capsq));
  }
  remove(to);
  if (type_of(m) == PROMOTION && type_of(pc) == PAWN) {
    remove(from);
    put(make_piece(color_of(pc), promotion_type(m)), to);
    return;
  }
  relocate(from, to);
  if (type_of(pc) == PAWN && (int(to) ^ int(from)) == 16)
    epSquare = Square((int(from) + int(to)) / 2);
}

bool RecordBoard::in_check() const {
  if (!has_kings())
    return false;
  const Color us = sideToMove, them = ~us;
  const Square ksq = lsb(byColor[us] & byType[KING]);
  const Bitboard occ = byType[ALL_PIECES];
  return ((StepAttacksBB[make_piece(us, PAWN)][ksq] & byType[PAWN]) |
          (StepAttacksBB[W_KNIGHT][ksq] & byType[KNIGHT]) |
          (StepAttacksBB[W_KING][ksq] & byType[KING]) |
          (attacks_bb<BISHOP>(ksq, occ) & (byType[BISHOP] | byType[QUEEN])) |
          (attacks_bb<ROOK>(ksq, occ) & (byType[ROOK] | byType[QUEEN]))) &
         byColor[them];
}

}  // namespace Trovik
