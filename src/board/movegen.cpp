// The move generator, written as templates over colour and generation kind
// so that every variant is a fixed sequence of bitboard loops. Generation
// order: pawns (pushes, promotions, captures, en passant), knights, bishops,
// rooks, queens, king, castling king side then queen side.
#include "board/movegen.h"

#include "board/position.h"

namespace {

// Writes the four promotions (or only the checking knight one) of a pawn reaching to.
template <GenType Type, Direction D>
ExtMove* make_promotions(ExtMove* moveList, Square to, Square ksq) {
  const Square from = to - D;
  if (Type != QUIET_CHECKS) {
    (moveList++)->move = make<PROMOTION>(from, to, QUEEN);
    (moveList++)->move = make<PROMOTION>(from, to, ROOK);
    (moveList++)->move = make<PROMOTION>(from, to, BISHOP);
    (moveList++)->move = make<PROMOTION>(from, to, KNIGHT);
  } else if (StepAttacksBB[W_KNIGHT][to] & ksq)
    (moveList++)->move = make<PROMOTION>(from, to, KNIGHT);
  return moveList;
}

// Writes one move per square of b, coming from the square D behind it.
template <Direction D> ExtMove* emit_shifted(ExtMove* moveList, Bitboard b) {
  while (b) {
    const Square to = pop_lsb(&b);
    (moveList++)->move = make_move(to - D, to);
  }
  return moveList;
}

// Writes one move from `from` to each square of b.
ExtMove* emit_from(ExtMove* moveList, Square from, Bitboard b) {
  while (b) (moveList++)->move = make_move(from, pop_lsb(&b));
  return moveList;
}

template <Color Us, GenType Type>
ExtMove* generate_pawn_moves(const Position& pos, ExtMove* moveList, Bitboard target) {
  constexpr Color Them = Us == WHITE ? BLACK : WHITE;
  constexpr Bitboard TRank8BB = Us == WHITE ? Rank8BB : Rank1BB;
  constexpr Bitboard TRank7BB = Us == WHITE ? Rank7BB : Rank2BB;
  constexpr Bitboard TRank3BB = Us == WHITE ? Rank3BB : Rank6BB;
  constexpr Direction Up = Us == WHITE ? DELTA_N : DELTA_S;
  constexpr Direction Right = Us == WHITE ? DELTA_NE : DELTA_SW;
  constexpr Direction Left = Us == WHITE ? DELTA_NW : DELTA_SE;

  const Bitboard pawnsOn7 = pos.pieces(Us, PAWN) & TRank7BB;
  const Bitboard pawnsNotOn7 = pos.pieces(Us, PAWN) & ~TRank7BB;
  const Bitboard enemies = Type == EVASIONS ? pos.pieces(Them) & target
                           : Type == CAPTURES ? target
                                              : pos.pieces(Them);
  const Square ksq = pos.square(Them, KING);
  Bitboard emptySquares = 0;

  // Single and double pushes, without promotions.
  if (Type != CAPTURES) {
    emptySquares = (Type == QUIETS || Type == QUIET_CHECKS) ? target : ~pos.pieces();

    Bitboard b1 = shift<Up>(pawnsNotOn7) & emptySquares;
    Bitboard b2 = shift<Up>(b1 & TRank3BB) & emptySquares;

    if (Type == EVASIONS) {
      b1 &= target;
      b2 &= target;
    }

    if (Type == QUIET_CHECKS) {
      b1 &= pos.attacks_from_pawn(ksq, Them);
      b2 &= pos.attacks_from_pawn(ksq, Them);

      // Pushes that uncover a check, off the enemy king's file.
      const Bitboard dc = pawnsNotOn7 & pos.discovered_check_candidates();
      if (dc) {
        const Bitboard dc1 = shift<Up>(dc) & emptySquares & ~file_bb(ksq);
        const Bitboard dc2 = shift<Up>(dc1 & TRank3BB) & emptySquares;
        b1 |= dc1;
        b2 |= dc2;
      }
    }

    moveList = emit_shifted<Up>(moveList, b1);
    moveList = emit_shifted<Up + Up>(moveList, b2);
  }

  // Promotions: captures to the right, to the left, then pushes.
  if (pawnsOn7 && (Type != EVASIONS || (target & TRank8BB))) {
    if (Type == CAPTURES) emptySquares = ~pos.pieces();
    if (Type == EVASIONS) emptySquares &= target;

    Bitboard b1 = shift<Right>(pawnsOn7) & enemies;
    Bitboard b2 = shift<Left>(pawnsOn7) & enemies;
    Bitboard b3 = shift<Up>(pawnsOn7) & emptySquares;

    while (b1) moveList = make_promotions<Type, Right>(moveList, pop_lsb(&b1), ksq);
    while (b2) moveList = make_promotions<Type, Left>(moveList, pop_lsb(&b2), ksq);
    while (b3) moveList = make_promotions<Type, Up>(moveList, pop_lsb(&b3), ksq);
  }

  // Ordinary captures and en passant.
  if (Type == CAPTURES || Type == EVASIONS || Type == NON_EVASIONS) {
    moveList = emit_shifted<Right>(moveList, shift<Right>(pawnsNotOn7) & enemies);
    moveList = emit_shifted<Left>(moveList, shift<Left>(pawnsNotOn7) & enemies);

    const Square ep = pos.ep_square();
    // In check, en passant helps when it takes the checking pawn, or (only in
    // positions that cannot arise in a game) when it lands between king and checker.
    if (ep != SQ_NONE && !(Type == EVASIONS && !(target & (SquareBB[ep - Up] | SquareBB[ep])))) {
      Bitboard b = pawnsNotOn7 & pos.attacks_from_pawn(ep, Them);
      while (b) (moveList++)->move = make<ENPASSANT>(pop_lsb(&b), ep);
    }
  }

  return moveList;
}

template <PieceType Pt, bool Checks>
ExtMove* generate_moves(const Position& pos, ExtMove* moveList, Color us, Bitboard target) {
  for (const Square* pl = pos.squares(us, Pt); *pl != SQ_NONE; ++pl) {
    const Square from = *pl;

    if (Checks) {
      if ((Pt == BISHOP || Pt == ROOK || Pt == QUEEN) &&
          !(PseudoAttacks[Pt][from] & target & pos.check_squares(Pt)))
        continue;
      if (pos.discovered_check_candidates() & from) continue;
    }

    Bitboard b = pos.attacks_from<Pt>(from) & target;
    if (Checks) b &= pos.check_squares(Pt);
    moveList = emit_from(moveList, from, b);
  }
  return moveList;
}

// Writes the castling move of one right if it is fully legal.
template <Color Us, GenType Type>
ExtMove* generate_castling(const Position& pos, ExtMove* moveList, CastlingRight cr) {
  constexpr Color Them = Us == WHITE ? BLACK : WHITE;
  if (!pos.can_castle(cr) || pos.castling_impeded(cr)) return moveList;

  const bool kingSide = cr == (Us | KING_SIDE);
  const Square kfrom = pos.square(Us, KING);
  const Square rfrom = pos.castling_rook_square(cr);
  const Square kto = relative_square(Us, kingSide ? SQ_G1 : SQ_C1);
  const Bitboard enemies = pos.pieces(Them);

  // Every square the king crosses or lands on must be safe; its own square is not in check.
  const Direction step = kto > kfrom ? DELTA_W : DELTA_E;
  for (Square s = kto; s != kfrom; s += step)
    if (pos.attackers_to(s) & enemies) return moveList;

  // A slider revealed by the moving rook (only possible when the rook does not start
  // in the corner, as in Chess960) would attack the king on its target square.
  if (attacks_bb<ROOK>(kto, pos.pieces() ^ rfrom) & pos.pieces(Them, ROOK, QUEEN)) return moveList;

  const Move m = make<CASTLING>(kfrom, rfrom);
  if (Type == QUIET_CHECKS && !pos.gives_check(m)) return moveList;

  (moveList++)->move = m;
  return moveList;
}

// King steps to target (not for QUIET_CHECKS or EVASIONS), then castling.
template <Color Us, GenType Type>
ExtMove* generate_king_moves(const Position& pos, ExtMove* moveList, Bitboard target) {
  if (Type != QUIET_CHECKS && Type != EVASIONS) {
    const Square ksq = pos.square(Us, KING);
    moveList = emit_from(moveList, ksq, pos.attacks_from<KING>(ksq) & target);
  }

  if (Type != CAPTURES && Type != EVASIONS && pos.can_castle(Us == WHITE ? WHITE_OO | WHITE_OOO
                                                                        : BLACK_OO | BLACK_OOO)) {
    moveList = generate_castling<Us, Type>(pos, moveList, Us | KING_SIDE);
    moveList = generate_castling<Us, Type>(pos, moveList, Us | QUEEN_SIDE);
  }
  return moveList;
}

template <Color Us, GenType Type>
ExtMove* generate_all(const Position& pos, ExtMove* moveList, Bitboard target) {
  constexpr bool Checks = Type == QUIET_CHECKS;

  moveList = generate_pawn_moves<Us, Type>(pos, moveList, target);
  moveList = generate_moves<KNIGHT, Checks>(pos, moveList, Us, target);
  moveList = generate_moves<BISHOP, Checks>(pos, moveList, Us, target);
  moveList = generate_moves<ROOK, Checks>(pos, moveList, Us, target);
  moveList = generate_moves<QUEEN, Checks>(pos, moveList, Us, target);
  return generate_king_moves<Us, Type>(pos, moveList, target);
}

// Dispatches on the side to move.
template <GenType Type>
ExtMove* generate_for_side(const Position& pos, ExtMove* moveList, Bitboard target) {
  return pos.side_to_move() == WHITE ? generate_all<WHITE, Type>(pos, moveList, target)
                                     : generate_all<BLACK, Type>(pos, moveList, target);
}

// Non-captures that give check, discovered checks first (not in check).
ExtMove* generate_quiet_checks(const Position& pos, ExtMove* moveList) {
  const Square ksq = pos.square(~pos.side_to_move(), KING);

  for (Bitboard dc = pos.discovered_check_candidates(); dc;) {
    const Square from = pop_lsb(&dc);
    const PieceType pt = type_of(pos.piece_on(from));
    if (pt == PAWN) continue;  // handled with the pawn pushes

    Bitboard b = pos.attacks_from(pt, from) & ~pos.pieces();
    // A king uncovers the check only by leaving the line.
    if (pt == KING) b &= ~PseudoAttacks[QUEEN][ksq];
    moveList = emit_from(moveList, from, b);
  }

  return generate_for_side<QUIET_CHECKS>(pos, moveList, ~pos.pieces());
}

// Moves that may get out of check: king steps first, then blocks and captures.
ExtMove* generate_evasions(const Position& pos, ExtMove* moveList) {
  const Color us = pos.side_to_move();
  const Square ksq = pos.square(us, KING);
  Bitboard sliderAttacks = 0;

  // The squares behind the king on a checking line are attacked too once the king steps there.
  for (Bitboard sliders = pos.checkers() & ~pos.pieces(KNIGHT, PAWN); sliders;) {
    const Square checksq = pop_lsb(&sliders);
    sliderAttacks |= LineBB[checksq][ksq] ^ checksq;
  }

  moveList = emit_from(moveList, ksq, pos.attacks_from<KING>(ksq) & ~pos.pieces(us) & ~sliderAttacks);

  if (more_than_one(pos.checkers())) return moveList;  // only the king can move

  const Square checksq = lsb(pos.checkers());
  const Bitboard target = between_bb(checksq, ksq) | checksq;
  return generate_for_side<EVASIONS>(pos, moveList, target);
}

// All legal moves: pseudo-legal ones filtered, where needed, by the full test.
ExtMove* generate_legal(const Position& pos, ExtMove* moveList) {
  const Color us = pos.side_to_move();
  const Bitboard pinned = pos.pinned_pieces(us);
  const Square ksq = pos.square(us, KING);
  ExtMove* cur = moveList;
  ExtMove* end = pos.checkers() ? generate_evasions(pos, moveList)
                                : generate_for_side<NON_EVASIONS>(pos, moveList, ~pos.pieces(us));

  while (cur != end)
    if ((pinned || from_sq(cur->move) == ksq || type_of(cur->move) == ENPASSANT) && !pos.legal(cur->move))
      cur->move = (--end)->move;
    else
      ++cur;

  return end;
}

}  // namespace

template <GenType Type> ExtMove* generate(const Position& pos, ExtMove* moveList) {
  const Color us = pos.side_to_move();
  if constexpr (Type == CAPTURES)
    return generate_for_side<CAPTURES>(pos, moveList, pos.pieces(~us));
  else if constexpr (Type == QUIETS)
    return generate_for_side<QUIETS>(pos, moveList, ~pos.pieces());
  else if constexpr (Type == NON_EVASIONS)
    return generate_for_side<NON_EVASIONS>(pos, moveList, ~pos.pieces(us));
  else if constexpr (Type == QUIET_CHECKS)
    return generate_quiet_checks(pos, moveList);
  else if constexpr (Type == EVASIONS)
    return generate_evasions(pos, moveList);
  else
    return generate_legal(pos, moveList);
}

template ExtMove* generate<CAPTURES>(const Position&, ExtMove*);
template ExtMove* generate<QUIETS>(const Position&, ExtMove*);
template ExtMove* generate<QUIET_CHECKS>(const Position&, ExtMove*);
template ExtMove* generate<EVASIONS>(const Position&, ExtMove*);
template ExtMove* generate<NON_EVASIONS>(const Position&, ExtMove*);
template ExtMove* generate<LEGAL>(const Position&, ExtMove*);
