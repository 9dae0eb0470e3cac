// The rule tests the search asks of a position: whether a pseudo-legal move
// is legal, whether an arbitrary move code is possible at all, whether a
// move gives check, whether a capture sequence wins at least a threshold,
// and whether the position is drawn by the fifty-move rule or repetition.
// All of them read the incremental check information of the state record.
#include <algorithm>

#include "board/movegen.h"
#include "board/position.h"

Bitboard Position::slider_blockers(Bitboard sliders, Square s, Bitboard& pinners) const {
  Bitboard result = 0;
  Bitboard snipers = ((PseudoAttacks[ROOK][s] & pieces(ROOK, QUEEN)) |
                      (PseudoAttacks[BISHOP][s] & pieces(BISHOP, QUEEN))) &
                     sliders;

  while (snipers) {
    const Square sniperSq = pop_lsb(&snipers);
    const Bitboard b = between_bb(s, sniperSq) & pieces();
    if (!more_than_one(b)) {
      result |= b;
      if (b & pieces(color_of(piece_on(s)))) pinners |= sniperSq;
    }
  }
  return result;
}

bool Position::legal(Move m) const {
  const Color us = sideToMove;
  const Square from = from_sq(m), to = to_sq(m);
  const Square ksq = square(us, KING);

  // En passant empties two squares of one rank at once: test the sliders directly.
  if (type_of(m) == ENPASSANT) {
    const Square capsq = to - pawn_push(us);
    const Bitboard occupied = (pieces() ^ from ^ capsq) | to;
    return !(attacks_bb<ROOK>(ksq, occupied) & pieces(~us, QUEEN, ROOK)) &&
           !(attacks_bb<BISHOP>(ksq, occupied) & pieces(~us, QUEEN, BISHOP));
  }

  // Castling was fully checked when generated.
  if (type_of(piece_on(from)) == KING)
    return type_of(m) == CASTLING || !(attackers_to(to) & pieces(~us));

  return !(pinned_pieces(us) & from) || (LineBB[from][to] & ksq);
}

bool Position::pseudo_legal(Move m) const {
  const Color us = sideToMove;
  const Square from = from_sq(m), to = to_sq(m);
  const Piece pc = moved_piece(m);

  // Special moves are rare here: compare with the full list.
  if (type_of(m) != NORMAL) return MoveList<LEGAL>(*this).contains(m);

  if (promotion_type(m) != KNIGHT) return false;

  if (pc == NO_PIECE || color_of(pc) != us) return false;

  if (pieces(us) & to) return false;

  if (type_of(pc) == PAWN) {
    // Promotions are never NORMAL moves.
    if (rank_of(to) == relative_rank(us, RANK_8)) return false;

    const bool capture = attacks_from_pawn(from, us) & pieces(~us) & to;
    const bool push = int(from) + pawn_push(us) == int(to) && empty(to);
    const bool doublePush = int(from) + 2 * pawn_push(us) == int(to) &&
                            rank_of(from) == relative_rank(us, RANK_2) && empty(to) &&
                            empty(to - pawn_push(us));
    if (!capture && !push && !doublePush) return false;
  } else if (!(attacks_bb(pc, from, pieces()) & to))
    return false;

  // In check, keep to the moves the evasion generator would produce.
  if (checkers()) {
    if (type_of(pc) != KING) {
      if (more_than_one(checkers())) return false;
      if (!((between_bb(lsb(checkers()), square(us, KING)) | checkers()) & to)) return false;
    } else if (attackers_to(to, pieces() ^ from) & pieces(~us))
      return false;
  }

  return true;
}

bool Position::gives_check(Move m) const {
  const Square from = from_sq(m), to = to_sq(m);
  const Square ksq = square(~sideToMove, KING);

  // Direct check.
  if (st->checkSquares[type_of(piece_on(from))] & to) return true;

  // Discovered check.
  if ((discovered_check_candidates() & from) && !(LineBB[from][to] & ksq)) return true;

  switch (type_of(m)) {
    case NORMAL:
      return false;

    case PROMOTION:
      return attacks_bb(make_piece(sideToMove, promotion_type(m)), to, pieces() ^ from) & ksq;

    // A check uncovered through the captured pawn.
    case ENPASSANT: {
      const Square capsq = make_square(file_of(to), rank_of(from));
      const Bitboard b = (pieces() ^ from ^ capsq) | to;
      return (attacks_bb<ROOK>(ksq, b) & pieces(sideToMove, QUEEN, ROOK)) |
             (attacks_bb<BISHOP>(ksq, b) & pieces(sideToMove, QUEEN, BISHOP));
    }

    // Only the rook can give check.
    default: {
      const Square kfrom = from, rfrom = to;
      const bool kingSide = rfrom > kfrom;
      const Square kto = relative_square(sideToMove, kingSide ? SQ_G1 : SQ_C1);
      const Square rto = relative_square(sideToMove, kingSide ? SQ_F1 : SQ_D1);
      return (PseudoAttacks[ROOK][rto] & ksq) &&
             (attacks_bb<ROOK>(rto, (pieces() ^ kfrom ^ rfrom) | rto | kto) & ksq);
    }
  }
}

bool Position::see_ge(Move m, Value v) const {
  // Castling is a king taking its own rook: count it as an even exchange.
  if (type_of(m) == CASTLING) return VALUE_ZERO >= v;

  const Square from = from_sq(m), to = to_sq(m);
  PieceType nextVictim = type_of(piece_on(from));
  Color stm = ~color_of(piece_on(from));  // the opponent recaptures first
  Value balance;
  Bitboard occupied;

  if (type_of(m) == ENPASSANT) {
    occupied = SquareBB[to - pawn_push(~stm)];  // the captured pawn
    balance = PieceValue[MG][PAWN];
  } else {
    balance = PieceValue[MG][piece_on(to)];
    occupied = 0;
  }

  if (balance < v) return false;

  if (nextVictim == KING) return true;

  balance -= PieceValue[MG][nextVictim];

  if (balance >= v) return true;  // even losing the mover keeps v

  bool relativeStm = true;  // true while the opponent of the mover is to capture
  occupied ^= pieces() ^ from ^ to;

  // All attackers of the square; sliders behind the mover come into view.
  Bitboard attackers = attackers_to(to, occupied) & occupied;

  while (true) {
    Bitboard stmAttackers = attackers & pieces(stm);

    // Pinned pieces do not take part while all their pinners stand.
    if (!(st->pinnersForKing[stm] & ~occupied)) stmAttackers &= ~st->blockersForKing[stm];

    if (!stmAttackers) return relativeStm;

    // The least valuable attacker takes; x-ray attackers behind it come into view.
    nextVictim = KING;
    for (PieceType pt = PAWN; pt <= QUEEN; ++pt) {
      const Bitboard b = stmAttackers & pieces(pt);
      if (!b) continue;

      occupied ^= lsb(b);
      if (pt == PAWN || pt == BISHOP || pt == QUEEN)
        attackers |= attacks_bb<BISHOP>(to, occupied) & pieces(BISHOP, QUEEN);
      if (pt == ROOK || pt == QUEEN) attackers |= attacks_bb<ROOK>(to, occupied) & pieces(ROOK, QUEEN);
      attackers &= occupied;
      nextVictim = pt;
      break;
    }

    // The king may capture only when nothing defends.
    if (nextVictim == KING) return relativeStm == bool(attackers & pieces(~stm));

    if (relativeStm) {
      balance += PieceValue[MG][nextVictim];
      relativeStm = false;
      if (balance < v) return false;
    } else {
      balance -= PieceValue[MG][nextVictim];
      relativeStm = true;
      if (balance >= v) return true;
    }

    stm = ~stm;
  }
}

bool Position::is_draw() const {
  // Fifty-move rule, except when the last move mated.
  if (st->rule50 > 99 && (!checkers() || MoveList<LEGAL>(*this).size())) return true;

  // A single earlier occurrence since the last irreversible move is a draw.
  return repeats_earlier(st);
}

bool repeats_earlier(const StateInfo* st) {
  int e = std::min(st->rule50, st->pliesFromNull);
  if (e < 4) return false;

  const StateInfo* stp = st->previous->previous;
  do {
    stp = stp->previous->previous;
    if (stp->key == st->key) return true;
    e -= 2;
  } while (e >= 4);

  return false;
}
