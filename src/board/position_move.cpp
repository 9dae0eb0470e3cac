// Making and unmaking moves. A move patches the board, bitboards and piece
// lists and fills a new StateInfo with keys, material and score updated by a
// few XORs and additions; unmaking restores the board and steps back to the
// previous record, which still holds the old keys. Nothing is allocated.
#include <cstddef>
#include <cstring>

#include "board/position.h"
#include "eval/psqt.h"

// Moves king and rook for a castling move (Do) or back (!Do). On return `to`
// is the king's target, rfrom and rto the rook's squares. Both pieces are
// lifted before either is put down, so overlapping squares in Chess960 work.
template <bool Do>
void Position::do_castling(Color us, Square from, Square& to, Square& rfrom, Square& rto) {
  const bool kingSide = to > from;
  rfrom = to;
  rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
  to = relative_square(us, kingSide ? SQ_G1 : SQ_C1);

  const Piece king = make_piece(us, KING), rook = make_piece(us, ROOK);
  remove_piece(king, Do ? from : to);
  remove_piece(rook, Do ? rfrom : rto);
  board[Do ? from : to] = board[Do ? rfrom : rto] = NO_PIECE;
  put_piece(king, Do ? to : from);
  put_piece(rook, Do ? rto : rfrom);
}

// The move itself; Full keeps keys, material, score and all the check information up to
// date, else only what move generation and the legality tests read, and the position's
// key when Keyed (the key's updates are left out by the compiler when it is not stored).
template <bool Full, bool Keyed>
inline void Position::apply_move(Move m, StateInfo& newSt, bool givesCheck) {
  if constexpr (Full)
    nodes.store(nodes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  Key k = st->key ^ Zobrist::side;

  // Copy the fields that are updated rather than recomputed.
  if constexpr (Full) {
    std::memcpy(static_cast<void*>(&newSt), st, offsetof(StateInfo, key));
    newSt.previous = st;
    st = &newSt;
    ++st->rule50;
    ++st->pliesFromNull;
  } else {
    newSt.castlingRights = st->castlingRights;
    newSt.rule50 = st->rule50 + 1;
    newSt.pliesFromNull = st->pliesFromNull + 1;
    newSt.epSquare = st->epSquare;
    newSt.previous = st;
    st = &newSt;
  }

  ++gamePly;

  const Color us = sideToMove, them = ~us;
  const Square from = from_sq(m);
  Square to = to_sq(m);
  const Piece pc = piece_on(from);
  Piece captured = type_of(m) == ENPASSANT ? make_piece(them, PAWN) : piece_on(to);

  if (type_of(m) == CASTLING) {
    Square rfrom, rto;
    do_castling<true>(us, from, to, rfrom, rto);
    const Piece rook = make_piece(us, ROOK);
    if constexpr (Full)
      st->psq += PSQT::psq[rook][rto] - PSQT::psq[rook][rfrom];
    k ^= Zobrist::psq[rook][rfrom] ^ Zobrist::psq[rook][rto];
    captured = NO_PIECE;
  }

  if (captured) {
    Square capsq = to;
    if (type_of(captured) == PAWN) {
      if (type_of(m) == ENPASSANT) {
        capsq -= pawn_push(us);
        board[capsq] = NO_PIECE;
      }
      if constexpr (Full)
        st->pawnKey ^= Zobrist::psq[captured][capsq];
    } else if constexpr (Full)
      st->nonPawnMaterial[them] -= PieceValue[MG][captured];

    remove_piece(captured, capsq);
    k ^= Zobrist::psq[captured][capsq];
    if constexpr (Full) {
      st->materialKey ^= Zobrist::psq[captured][pieceCount[captured]];
      st->psq -= PSQT::psq[captured][capsq];
    }
    st->rule50 = 0;
  }

  k ^= Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to];

  if (st->epSquare != SQ_NONE) {
    k ^= Zobrist::enpassant[file_of(st->epSquare)];
    st->epSquare = SQ_NONE;
  }

  if (st->castlingRights) {
    const int cr = castlingRightsMask[from] | castlingRightsMask[to];
    if (cr) {
      k ^= Zobrist::castling[st->castlingRights & cr];
      st->castlingRights &= ~cr;
    }
  }

  if (type_of(m) != CASTLING) move_piece(pc, from, to);

  if (type_of(pc) == PAWN) {
    // An en-passant square is recorded only when an enemy pawn could take.
    if ((int(to) ^ int(from)) == 16 &&
        (attacks_from_pawn(to - pawn_push(us), us) & pieces(them, PAWN))) {
      st->epSquare = Square((from + to) / 2);
      k ^= Zobrist::enpassant[file_of(st->epSquare)];
    } else if (type_of(m) == PROMOTION) {
      const Piece promotion = make_piece(us, promotion_type(m));
      remove_piece(pc, to);
      put_piece(promotion, to);
      k ^= Zobrist::psq[pc][to] ^ Zobrist::psq[promotion][to];
      if constexpr (Full) {
        st->pawnKey ^= Zobrist::psq[pc][to];
        st->materialKey ^=
            Zobrist::psq[promotion][pieceCount[promotion] - 1] ^ Zobrist::psq[pc][pieceCount[pc]];
        st->psq += PSQT::psq[promotion][to] - PSQT::psq[pc][to];
        st->nonPawnMaterial[us] += PieceValue[MG][promotion];
      }
    }

    if constexpr (Full)
      st->pawnKey ^= Zobrist::psq[pc][from] ^ Zobrist::psq[pc][to];
    st->rule50 = 0;
  }

  if constexpr (Full)
    st->psq += PSQT::psq[pc][to] - PSQT::psq[pc][from];
  st->capturedPiece = captured;
  if constexpr (Full || Keyed)
    st->key = k;
  if constexpr (Full) {
    st->checkersBB = givesCheck ? attackers_to(square(them, KING)) & pieces(us) : 0;
  }

  sideToMove = them;
  if constexpr (Full)
    set_check_info(st);
  else {
    // Checkers and pinned pieces from the lines between the king and the sliders that
    // could reach it: no slider attack is computed.
    const Square ksq = square(them, KING);
    Bitboard blockers = 0, checkers = (attacks_from_pawn(ksq, them) & pieces(us, PAWN)) |
                                      (StepAttacksBB[W_KNIGHT][ksq] & pieces(us, KNIGHT)) |
                                      (StepAttacksBB[W_KING][ksq] & pieces(us, KING));
    for (Bitboard snipers = ((PseudoAttacks[ROOK][ksq] & pieces(ROOK, QUEEN)) |
                             (PseudoAttacks[BISHOP][ksq] & pieces(BISHOP, QUEEN))) &
                            pieces(us);
         snipers;) {
      const Square s = pop_lsb(&snipers);
      const Bitboard b = between_bb(ksq, s) & pieces();
      if (!b)
        checkers |= s;
      else if (!more_than_one(b))
        blockers |= b;
    }
    st->checkersBB = checkers;
    st->blockersForKing[them] = blockers;
  }
}

void Position::do_move(Move m, StateInfo& newSt, bool givesCheck) {
  apply_move<true, true>(m, newSt, givesCheck);
}

void Position::do_move_lean(Move m, StateInfo& newSt) { apply_move<false, true>(m, newSt, true); }

void Position::do_move_lean_unkeyed(Move m, StateInfo& newSt) {
  apply_move<false, false>(m, newSt, true);
}

void Position::undo_move(Move m) {
  sideToMove = ~sideToMove;

  const Color us = sideToMove;
  const Square from = from_sq(m);
  Square to = to_sq(m);
  Piece pc = piece_on(to);

  if (type_of(m) == PROMOTION) {
    remove_piece(pc, to);
    pc = make_piece(us, PAWN);
    put_piece(pc, to);
  }

  if (type_of(m) == CASTLING) {
    Square rfrom, rto;
    do_castling<false>(us, from, to, rfrom, rto);
  } else {
    move_piece(pc, to, from);
    if (st->capturedPiece) {
      const Square capsq = type_of(m) == ENPASSANT ? to - pawn_push(us) : to;
      put_piece(st->capturedPiece, capsq);
    }
  }

  st = st->previous;
  --gamePly;
}

void Position::do_null_move(StateInfo& newSt) {
  std::memcpy(static_cast<void*>(&newSt), st, sizeof(StateInfo));
  newSt.previous = st;
  st = &newSt;

  if (st->epSquare != SQ_NONE) {
    st->key ^= Zobrist::enpassant[file_of(st->epSquare)];
    st->epSquare = SQ_NONE;
  }

  st->key ^= Zobrist::side;
  ++st->rule50;
  st->pliesFromNull = 0;

  sideToMove = ~sideToMove;
  set_check_info(st);
}

void Position::undo_null_move() {
  st = st->previous;
  sideToMove = ~sideToMove;
}

Key Position::key_after(Move m) const {
  const Square from = from_sq(m), to = to_sq(m);
  const Piece pc = piece_on(from), captured = piece_on(to);
  Key k = st->key ^ Zobrist::side;
  if (captured) k ^= Zobrist::psq[captured][to];
  return k ^ Zobrist::psq[pc][to] ^ Zobrist::psq[pc][from];
}
