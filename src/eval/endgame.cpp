// The specialised endgame functions and the registry that finds them by material
// key. Evaluation functions compute their verdict for the strong side and return it
// from the side to move's point of view; scaling functions return a scale factor
// for the endgame half of the general evaluation, or SCALE_FACTOR_NONE.
#include "eval/endgame.h"

#include <algorithm>
#include <cassert>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "eval/bitbase.h"
#include "eval/pawns.h"

namespace {

// Drives the weak king towards the edges of the board (KXK, KRKB, KRKN, KQKR).
constexpr int PushToEdges[SQUARE_NB] = {
  100, 90, 80, 70, 70, 80, 90, 100,
   90, 70, 60, 50, 50, 60, 70,  90,
   80, 60, 40, 30, 30, 40, 60,  80,
   70, 50, 30, 20, 20, 30, 50,  70,
   70, 50, 30, 20, 20, 30, 50,  70,
   80, 60, 40, 30, 30, 40, 60,  80,
   90, 70, 60, 50, 50, 60, 70,  90,
  100, 90, 80, 70, 70, 80, 90, 100
};

// Drives the weak king towards the corners a1 and h8 (KBNK with a dark-squared bishop).
constexpr int PushToCorners[SQUARE_NB] = {
  200, 190, 180, 170, 160, 150, 140, 130,
  190, 180, 170, 160, 150, 140, 130, 140,
  180, 170, 155, 140, 140, 125, 140, 150,
  170, 160, 140, 120, 110, 140, 150, 160,
  160, 150, 140, 110, 120, 140, 160, 170,
  150, 140, 125, 140, 140, 155, 170, 180,
  140, 130, 140, 150, 160, 170, 180, 190,
  130, 140, 150, 160, 170, 180, 190, 200
};

// Bonus for the kings standing close together, and for two pieces standing apart.
constexpr int PushClose[8] = { 0, 0, 100, 80, 60, 40, 20, 10 };
constexpr int PushAway[8] = { 0, 5, 20, 40, 60, 80, 90, 100 };

// Scale factors of KRPPKRP by the relative rank of the more advanced pawn.
constexpr int KRPPKRPScaleFactors[RANK_NB] = { 0, 9, 10, 14, 21, 44, 0, 0 };

// True when c has exactly the given non-pawn material and number of pawns.
[[maybe_unused]] bool verify_material(const Position& pos, Color c, Value npm, int pawnsCnt) {
  return pos.non_pawn_material(c) == npm && pos.count(c, PAWN) == pawnsCnt;
}

// Maps a square into the frame where the strong side plays up the board as White
// with its (single) pawn on files a to d.
Square normalize(const Position& pos, Color strongSide, Square sq) {
  assert(pos.count(strongSide, PAWN) == 1);
  if (file_of(pos.square(strongSide, PAWN)) >= FILE_E) sq = Square(int(sq) ^ 7);  // mirror files
  if (strongSide == BLACK) sq = flip_rank(sq);                              // mirror ranks
  return sq;
}

// True when the weak king stands in front of the strong side's single pawn on its
// file, on a square the strong bishop cannot attack or not beyond relative rank 6.
bool king_blocks_bishop_pawn(const Position& pos, Color strongSide) {
  const Square pawnSq = pos.square(strongSide, PAWN);
  const Square weakKingSq = pos.square(~strongSide, KING);
  return file_of(weakKingSq) == file_of(pawnSq)
      && relative_rank(strongSide, pawnSq) < relative_rank(strongSide, weakKingSq)
      && (opposite_colors(weakKingSq, pos.square(strongSide, BISHOP))
          || relative_rank(strongSide, weakKingSq) <= RANK_6);
}

// The value v of the strong side, turned to the side to move's point of view.
Value for_side_to_move(const Position& pos, Color strongSide, Value v) {
  return strongSide == pos.side_to_move() ? v : -v;
}

}  // namespace

// Registers the function E for the material code, once for each strong colour.
template <EndgameType E, typename T>
void Endgames::add(const std::string& code) {
  StateInfo st;
  for (Color c : { WHITE, BLACK }) {
    Position pos;
    const Key key = pos.set(code, c, &st).material_key();
    map<T>()[key] = std::unique_ptr<EndgameBase<T>>(new Endgame<E>(c));
  }
}

Endgames::Endgames() {
  add<KPK>("KPK");
  add<KNNK>("KNNK");
  add<KBNK>("KBNK");
  add<KRKP>("KRKP");
  add<KRKB>("KRKB");
  add<KRKN>("KRKN");
  add<KQKP>("KQKP");
  add<KQKR>("KQKR");

  add<KNPK>("KNPK");
  add<KNPKB>("KNPKB");
  add<KRPKR>("KRPKR");
  add<KRPKB>("KRPKB");
  add<KBPKB>("KBPKB");
  add<KBPKN>("KBPKN");
  add<KBPPKB>("KBPPKB");
  add<KRPPKRP>("KRPPKRP");
}

// Mating material against a bare king: drive the weak king to the edge and bring
// the strong king close. A stalemated weak king to move is a draw.
template <>
Value Endgame<KXK>::operator()(const Position& pos) const {
  assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

  if (pos.side_to_move() == weakSide && !MoveList<LEGAL>(pos).size()) return VALUE_DRAW;

  const Square winnerKSq = pos.square(strongSide, KING);
  const Square loserKSq = pos.square(weakSide, KING);

  // Bishops on both square colours can mate; which two come first in the piece
  // list does not matter (with promoted bishops there may be more than two).
  const Bitboard bishops = pos.pieces(strongSide, BISHOP);

  Value result = pos.non_pawn_material(strongSide) + pos.count(strongSide, PAWN) * PawnValueEg
               + PushToEdges[loserKSq] + PushClose[distance(winnerKSq, loserKSq)];

  if (pos.pieces(strongSide, QUEEN, ROOK)
      || (pos.count(strongSide, BISHOP) && pos.count(strongSide, KNIGHT))
      || ((bishops & Pawns::DarkSquares) && (bishops & ~Pawns::DarkSquares)))
    result = std::min(result + VALUE_KNOWN_WIN, VALUE_MATE_IN_MAX_PLY - 1);

  return for_side_to_move(pos, strongSide, result);
}

// Bishop and knight: drive the weak king to a corner of the bishop's colour.
template <>
Value Endgame<KBNK>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, KnightValueMg + BishopValueMg, 0));
  assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

  Square winnerKSq = pos.square(strongSide, KING);
  Square loserKSq = pos.square(weakSide, KING);
  const Square bishopSq = pos.square(strongSide, BISHOP);

  // PushToCorners favours a1 and h8; for a light-squared bishop mirror the ranks so
  // that the king is driven to a8 or h1 instead.
  if (opposite_colors(bishopSq, SQ_A1)) {
    winnerKSq = flip_rank(winnerKSq);
    loserKSq = flip_rank(loserKSq);
  }

  const Value result = VALUE_KNOWN_WIN + PushClose[distance(winnerKSq, loserKSq)]
                     + PushToCorners[loserKSq];
  return for_side_to_move(pos, strongSide, result);
}

// King and pawn against king: the bitbase decides between win and draw.
template <>
Value Endgame<KPK>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, VALUE_ZERO, 1));
  assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

  const Square wksq = normalize(pos, strongSide, pos.square(strongSide, KING));
  const Square bksq = normalize(pos, strongSide, pos.square(weakSide, KING));
  const Square psq = normalize(pos, strongSide, pos.square(strongSide, PAWN));
  const Color us = strongSide == pos.side_to_move() ? WHITE : BLACK;

  if (!Bitbases::probe(wksq, psq, bksq, us)) return VALUE_DRAW;

  const Value result = VALUE_KNOWN_WIN + PawnValueEg + Value(rank_of(psq));
  return for_side_to_move(pos, strongSide, result);
}

// Rook against pawn: a win when the strong king stops the pawn or the weak king is
// far away; otherwise about a draw, judged by the kings' race to the pawn.
template <>
Value Endgame<KRKP>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, RookValueMg, 0));
  assert(verify_material(pos, weakSide, VALUE_ZERO, 1));

  const int flip = strongSide == WHITE ? 0 : 56;  // the pawn runs towards rank 1
  const Square wksq = Square(int(pos.square(strongSide, KING)) ^ flip);
  const Square bksq = Square(int(pos.square(weakSide, KING)) ^ flip);
  const Square rsq = Square(int(pos.square(strongSide, ROOK)) ^ flip);
  const Square psq = Square(int(pos.square(weakSide, PAWN)) ^ flip);
  const Square queeningSq = make_square(file_of(psq), RANK_1);
  const Square pawnFront = Square(psq - 8);
  Value result;

  if (wksq < psq && file_of(wksq) == file_of(psq))
    result = RookValueEg - distance(wksq, psq);  // the strong king is in front of the pawn
  else if (distance(bksq, psq) >= 3 + (pos.side_to_move() == weakSide)
           && distance(bksq, rsq) >= 3)
    result = RookValueEg - distance(wksq, psq);  // the weak king is too far to help
  else if (rank_of(bksq) <= RANK_3 && distance(bksq, psq) == 1 && rank_of(wksq) >= RANK_4
           && distance(wksq, psq) > 2 + (pos.side_to_move() == strongSide))
    result = Value(80) - 8 * distance(wksq, psq);  // an advanced pawn escorted by its king
  else
    result = Value(200) - 8 * (distance(wksq, pawnFront) - distance(bksq, pawnFront)
                               - distance(psq, queeningSq));

  return for_side_to_move(pos, strongSide, result);
}

// Rook against bishop: a draw in general, with a small bonus for an edged king.
template <>
Value Endgame<KRKB>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, RookValueMg, 0));
  assert(verify_material(pos, weakSide, BishopValueMg, 0));

  const Value result = Value(PushToEdges[pos.square(weakSide, KING)]);
  return for_side_to_move(pos, strongSide, result);
}

// Rook against knight: as KRKB, and better when king and knight stand apart.
template <>
Value Endgame<KRKN>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, RookValueMg, 0));
  assert(verify_material(pos, weakSide, KnightValueMg, 0));

  const Square bksq = pos.square(weakSide, KING);
  const Square bnsq = pos.square(weakSide, KNIGHT);
  const Value result = Value(PushToEdges[bksq] + PushAway[distance(bksq, bnsq)]);
  return for_side_to_move(pos, strongSide, result);
}

// Queen against pawn: a win unless a rook or bishop pawn on its seventh rank is
// supported by its king.
template <>
Value Endgame<KQKP>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, QueenValueMg, 0));
  assert(verify_material(pos, weakSide, VALUE_ZERO, 1));

  const Square winnerKSq = pos.square(strongSide, KING);
  const Square loserKSq = pos.square(weakSide, KING);
  const Square pawnSq = pos.square(weakSide, PAWN);

  Value result = Value(PushClose[distance(winnerKSq, loserKSq)]);

  if (relative_rank(weakSide, pawnSq) != RANK_7 || distance(loserKSq, pawnSq) != 1
      || !((FileABB | FileCBB | FileFBB | FileHBB) & SquareBB[pawnSq]))
    result += QueenValueEg - PawnValueEg;

  return for_side_to_move(pos, strongSide, result);
}

// Queen against rook: a win, helped by an edged weak king and close kings.
template <>
Value Endgame<KQKR>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, QueenValueMg, 0));
  assert(verify_material(pos, weakSide, RookValueMg, 0));

  const Square winnerKSq = pos.square(strongSide, KING);
  const Square loserKSq = pos.square(weakSide, KING);
  const Value result = QueenValueEg - RookValueEg + PushToEdges[loserKSq]
                     + PushClose[distance(winnerKSq, loserKSq)];
  return for_side_to_move(pos, strongSide, result);
}

// Two knights cannot force mate.
template <>
Value Endgame<KNNK>::operator()(const Position&) const {
  return VALUE_DRAW;
}

// Bishop and pawns: a draw when all pawns are on a rook file whose promotion square
// the bishop does not control and the weak king holds that corner, or in a blocked
// knight-file structure the weak king can hold.
template <>
ScaleFactor Endgame<KBPsK>::operator()(const Position& pos) const {
  assert(pos.non_pawn_material(strongSide) == BishopValueMg);
  assert(pos.count(strongSide, PAWN) >= 1);

  const Bitboard pawns = pos.pieces(strongSide, PAWN);
  const File pawnsFile = file_of(lsb(pawns));

  if ((pawnsFile == FILE_A || pawnsFile == FILE_H) && !(pawns & ~file_bb(pawnsFile))) {
    const Square bishopSq = pos.square(strongSide, BISHOP);
    const Square queeningSq = relative_square(strongSide, make_square(pawnsFile, RANK_8));
    const Square kingSq = pos.square(weakSide, KING);
    if (opposite_colors(queeningSq, bishopSq) && distance(queeningSq, kingSq) <= 1)
      return SCALE_FACTOR_DRAW;
  }

  if ((pawnsFile == FILE_B || pawnsFile == FILE_G) && !(pos.pieces(PAWN) & ~file_bb(pawnsFile))
      && pos.non_pawn_material(weakSide) == VALUE_ZERO && pos.count(weakSide, PAWN) >= 1) {
    const Square weakPawnSq = backmost_sq(weakSide, pos.pieces(weakSide, PAWN));
    const Square strongKingSq = pos.square(strongSide, KING);
    const Square weakKingSq = pos.square(weakSide, KING);
    const Square bishopSq = pos.square(strongSide, BISHOP);

    // The weak pawn is on its third rank, blocked by a strong pawn.
    if (relative_rank(strongSide, weakPawnSq) == RANK_7
        && (pos.pieces(strongSide, PAWN) & SquareBB[Square(weakPawnSq + pawn_push(weakSide))])
        && (opposite_colors(bishopSq, weakPawnSq) || pos.count(strongSide, PAWN) == 1)) {
      const int strongKingDist = distance(weakPawnSq, strongKingSq);
      const int weakKingDist = distance(weakPawnSq, weakKingSq);
      if (relative_rank(strongSide, weakKingSq) >= RANK_7 && weakKingDist <= 2
          && weakKingDist <= strongKingDist)
        return SCALE_FACTOR_DRAW;
    }
  }
  return SCALE_FACTOR_NONE;
}

// Queen against rook and pawns: a fortress when the rook sits on its third rank,
// defended by a pawn next to a king on its first two ranks.
template <>
ScaleFactor Endgame<KQKRPs>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, QueenValueMg, 0));
  assert(pos.count(weakSide, ROOK) == 1);
  assert(pos.count(weakSide, PAWN) >= 1);

  const Square kingSq = pos.square(weakSide, KING);
  const Square rsq = pos.square(weakSide, ROOK);

  if (relative_rank(weakSide, kingSq) <= RANK_2
      && relative_rank(weakSide, pos.square(strongSide, KING)) >= RANK_4
      && relative_rank(weakSide, rsq) == RANK_3
      && (pos.pieces(weakSide, PAWN) & pos.attacks_from<KING>(kingSq)
          & pos.attacks_from_pawn(rsq, strongSide)))
    return SCALE_FACTOR_DRAW;

  return SCALE_FACTOR_NONE;
}

// Rook and pawn against rook: the classical drawing set-ups (defending king in
// front of the pawn, checks from behind or from the side) and some clear wins.
template <>
ScaleFactor Endgame<KRPKR>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, RookValueMg, 1));
  assert(verify_material(pos, weakSide, RookValueMg, 0));

  const Square wksq = normalize(pos, strongSide, pos.square(strongSide, KING));
  const Square bksq = normalize(pos, strongSide, pos.square(weakSide, KING));
  const Square wrsq = normalize(pos, strongSide, pos.square(strongSide, ROOK));
  const Square wpsq = normalize(pos, strongSide, pos.square(strongSide, PAWN));
  const Square brsq = normalize(pos, strongSide, pos.square(weakSide, ROOK));

  const File f = file_of(wpsq);
  const Rank r = rank_of(wpsq);
  const Square queeningSq = make_square(f, RANK_8);
  const Square pawnFront = Square(wpsq + 8);
  const int tempo = (pos.side_to_move() == strongSide);

  // The defending king holds the queening square and the rook guards the sixth rank
  // (or the pawn is still low and the attacking rook is not there).
  if (r <= RANK_5 && distance(bksq, queeningSq) <= 1 && wksq <= SQ_H5
      && (rank_of(brsq) == RANK_6 || (r <= RANK_3 && rank_of(wrsq) != RANK_6)))
    return SCALE_FACTOR_DRAW;

  // The pawn is on the sixth rank: checks from behind hold.
  if (r == RANK_6 && distance(bksq, queeningSq) <= 1 && rank_of(wksq) + tempo <= RANK_6
      && (rank_of(brsq) == RANK_1 || (!tempo && file_distance(brsq, wpsq) >= 3)))
    return SCALE_FACTOR_DRAW;

  if (r >= RANK_6 && bksq == queeningSq && rank_of(brsq) == RANK_1
      && (!tempo || distance(wksq, wpsq) >= 2))
    return SCALE_FACTOR_DRAW;

  // Pawn on a7, rook in front of it, defending king on g7 or h7 and rook behind.
  if (wpsq == SQ_A7 && wrsq == SQ_A8 && (bksq == SQ_H7 || bksq == SQ_G7)
      && file_of(brsq) == FILE_A
      && (rank_of(brsq) <= RANK_3 || file_of(wksq) >= FILE_D || rank_of(wksq) <= RANK_5))
    return SCALE_FACTOR_DRAW;

  // The defending king blocks the pawn and the attacking king is far away.
  if (r <= RANK_5 && bksq == pawnFront && distance(wksq, wpsq) - tempo >= 2
      && distance(wksq, brsq) - tempo >= 2)
    return SCALE_FACTOR_DRAW;

  // Pawn on the seventh with the rook behind it and the attacking king near: a win.
  if (r == RANK_7 && f != FILE_A && file_of(wrsq) == f && wrsq != queeningSq
      && distance(wksq, queeningSq) < distance(bksq, queeningSq) - 2 + tempo
      && distance(wksq, queeningSq) < distance(bksq, wrsq) + tempo)
    return ScaleFactor(SCALE_FACTOR_MAX - 2 * distance(wksq, queeningSq));

  // Rook behind the pawn and the attacking king ahead of the defending one.
  if (f != FILE_A && file_of(wrsq) == f && wrsq < wpsq
      && distance(wksq, queeningSq) < distance(bksq, queeningSq) - 2 + tempo
      && distance(wksq, pawnFront) < distance(bksq, pawnFront) - 2 + tempo
      && (distance(bksq, wrsq) + tempo >= 3
          || (distance(wksq, queeningSq) < distance(bksq, wrsq) + tempo
              && distance(wksq, pawnFront) < distance(bksq, wrsq) + tempo)))
    return ScaleFactor(SCALE_FACTOR_MAX - 8 * distance(wpsq, queeningSq)
                       - 2 * distance(wksq, queeningSq));

  // A low pawn with the defending king in front of it: drawish.
  if (r <= RANK_4 && bksq > wpsq) {
    if (file_of(bksq) == f) return ScaleFactor(10);
    if (file_distance(bksq, wpsq) == 1 && distance(wksq, bksq) > 2)
      return ScaleFactor(24 - 2 * distance(wksq, bksq));
  }
  return SCALE_FACTOR_NONE;
}

// Rook and rook pawn against bishop: drawish set-ups with the weak king in front.
template <>
ScaleFactor Endgame<KRPKB>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, RookValueMg, 1));
  assert(verify_material(pos, weakSide, BishopValueMg, 0));

  if (!(pos.pieces(PAWN) & (FileABB | FileHBB))) return SCALE_FACTOR_NONE;

  const Square ksq = pos.square(weakSide, KING);
  const Square bsq = pos.square(weakSide, BISHOP);
  const Square psq = pos.square(strongSide, PAWN);
  const Rank rk = relative_rank(strongSide, psq);
  const int push = pawn_push(strongSide);

  // Pawn on the fifth rank, bishop of the pawn's colour: the king in front holds.
  if (rk == RANK_5 && !opposite_colors(bsq, psq)) {
    const int d = distance(Square(psq + 3 * push), ksq);
    if (d <= 2 && !(d == 0 && ksq == pos.square(strongSide, KING) + 2 * push))
      return ScaleFactor(24);
    return ScaleFactor(48);
  }

  // Pawn on the sixth rank: the king near the queening square and the bishop
  // controlling the square in front of the pawn from afar.
  if (rk == RANK_6 && distance(Square(psq + 2 * push), ksq) <= 1
      && (PseudoAttacks[BISHOP][bsq] & SquareBB[Square(psq + push)])
      && file_distance(bsq, psq) >= 2)
    return ScaleFactor(8);

  return SCALE_FACTOR_NONE;
}

// Rook and two pawns against rook and pawn: drawish when neither pawn is passed and
// the weak king stands in front of both.
template <>
ScaleFactor Endgame<KRPPKRP>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, RookValueMg, 2));
  assert(verify_material(pos, weakSide, RookValueMg, 1));

  const Square wpsq1 = pos.squares(strongSide, PAWN)[0];
  const Square wpsq2 = pos.squares(strongSide, PAWN)[1];
  const Square bksq = pos.square(weakSide, KING);
  const Bitboard weakPawns = pos.pieces(weakSide, PAWN);

  if (!(weakPawns & passed_pawn_mask(strongSide, wpsq1))
      || !(weakPawns & passed_pawn_mask(strongSide, wpsq2)))
    return SCALE_FACTOR_NONE;

  const Rank r = std::max(relative_rank(strongSide, wpsq1), relative_rank(strongSide, wpsq2));

  if (file_distance(bksq, wpsq1) <= 1 && file_distance(bksq, wpsq2) <= 1
      && relative_rank(strongSide, bksq) > r)
    return ScaleFactor(KRPPKRPScaleFactors[r]);

  return SCALE_FACTOR_NONE;
}

// Pawns against a bare king: a draw when all pawns are on one rook file and the
// weak king stands in front of them.
template <>
ScaleFactor Endgame<KPsK>::operator()(const Position& pos) const {
  assert(pos.non_pawn_material(strongSide) == VALUE_ZERO);
  assert(pos.count(strongSide, PAWN) >= 2);
  assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

  const Square ksq = pos.square(weakSide, KING);
  const Bitboard pawns = pos.pieces(strongSide, PAWN);

  if (!(pawns & ~in_front_bb(weakSide, rank_of(ksq)))
      && !((pawns & ~FileABB) && (pawns & ~FileHBB))
      && file_distance(ksq, lsb(pawns)) <= 1)
    return SCALE_FACTOR_DRAW;

  return SCALE_FACTOR_NONE;
}

// Bishop and pawn against bishop: a draw with the weak king blocking the pawn, or
// with opposite-coloured bishops unless the pawn is far advanced and uncontrolled.
template <>
ScaleFactor Endgame<KBPKB>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, BishopValueMg, 1));
  assert(verify_material(pos, weakSide, BishopValueMg, 0));

  const Square pawnSq = pos.square(strongSide, PAWN);
  const Square strongBishopSq = pos.square(strongSide, BISHOP);
  const Square weakBishopSq = pos.square(weakSide, BISHOP);

  if (king_blocks_bishop_pawn(pos, strongSide)) return SCALE_FACTOR_DRAW;

  if (opposite_colors(strongBishopSq, weakBishopSq)) {
    if (relative_rank(strongSide, pawnSq) <= RANK_5) return SCALE_FACTOR_DRAW;

    const Bitboard path = forward_bb(strongSide, pawnSq);
    if (path & pos.pieces(weakSide, KING)) return SCALE_FACTOR_DRAW;

    if ((pos.attacks_from<BISHOP>(weakBishopSq) & path) && distance(weakBishopSq, pawnSq) >= 3)
      return SCALE_FACTOR_DRAW;
  }
  return SCALE_FACTOR_NONE;
}

// Bishop and two pawns against bishop of the other colour: a draw when the weak
// king blockades the pawns on squares the strong bishop cannot attack.
template <>
ScaleFactor Endgame<KBPPKB>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, BishopValueMg, 2));
  assert(verify_material(pos, weakSide, BishopValueMg, 0));

  const Square wbsq = pos.square(strongSide, BISHOP);
  const Square bbsq = pos.square(weakSide, BISHOP);
  if (!opposite_colors(wbsq, bbsq)) return SCALE_FACTOR_NONE;

  const Square ksq = pos.square(weakSide, KING);
  const Square psq1 = pos.squares(strongSide, PAWN)[0];
  const Square psq2 = pos.squares(strongSide, PAWN)[1];
  Square blockSq1, blockSq2;

  if (relative_rank(strongSide, psq1) > relative_rank(strongSide, psq2)) {
    blockSq1 = Square(psq1 + pawn_push(strongSide));
    blockSq2 = make_square(file_of(psq2), rank_of(psq1));
  } else {
    blockSq1 = Square(psq2 + pawn_push(strongSide));
    blockSq2 = make_square(file_of(psq1), rank_of(psq2));
  }

  switch (file_distance(psq1, psq2)) {
    case 0:
      // Both pawns on one file: the king in front of them on the right colour holds.
      if (file_of(ksq) == file_of(blockSq1)
          && relative_rank(strongSide, ksq) >= relative_rank(strongSide, blockSq1)
          && opposite_colors(ksq, wbsq))
        return SCALE_FACTOR_DRAW;
      return SCALE_FACTOR_NONE;

    case 1:
      // Adjacent files: the king blocks one pawn, the bishop stops the other.
      if (ksq == blockSq1 && opposite_colors(ksq, wbsq)
          && (bbsq == blockSq2 || (pos.attacks_from<BISHOP>(bbsq) & SquareBB[blockSq2])
              || rank_distance(psq1, psq2) >= 2))
        return SCALE_FACTOR_DRAW;
      if (ksq == blockSq2 && opposite_colors(ksq, wbsq)
          && (bbsq == blockSq1 || (pos.attacks_from<BISHOP>(bbsq) & SquareBB[blockSq1])))
        return SCALE_FACTOR_DRAW;
      return SCALE_FACTOR_NONE;

    default:
      return SCALE_FACTOR_NONE;  // pawns far apart: no verdict
  }
}

// Bishop and pawn against knight: a draw when the weak king blocks the pawn on a
// square the bishop cannot attack, or far enough back.
template <>
ScaleFactor Endgame<KBPKN>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, BishopValueMg, 1));
  assert(verify_material(pos, weakSide, KnightValueMg, 0));

  return king_blocks_bishop_pawn(pos, strongSide) ? SCALE_FACTOR_DRAW : SCALE_FACTOR_NONE;
}

// Knight and rook pawn on the seventh: a draw when the weak king holds the corner.
template <>
ScaleFactor Endgame<KNPK>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, KnightValueMg, 1));
  assert(verify_material(pos, weakSide, VALUE_ZERO, 0));

  const Square pawnSq = normalize(pos, strongSide, pos.square(strongSide, PAWN));
  const Square weakKingSq = normalize(pos, strongSide, pos.square(weakSide, KING));

  if (pawnSq == SQ_A7 && distance(SQ_A8, weakKingSq) <= 1) return SCALE_FACTOR_DRAW;

  return SCALE_FACTOR_NONE;
}

// Knight and pawn against bishop: when the bishop controls the pawn's path, the
// result depends on how close the weak king is.
template <>
ScaleFactor Endgame<KNPKB>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, KnightValueMg, 1));
  assert(verify_material(pos, weakSide, BishopValueMg, 0));

  const Square pawnSq = pos.square(strongSide, PAWN);
  const Square bishopSq = pos.square(weakSide, BISHOP);
  const Square weakKingSq = pos.square(weakSide, KING);

  if (forward_bb(strongSide, pawnSq) & pos.attacks_from<BISHOP>(bishopSq))
    return ScaleFactor(distance(weakKingSq, pawnSq));

  return SCALE_FACTOR_NONE;
}

// Pawn against pawn: the weak pawn is ignored and the KPK bitbase decides; a far
// advanced pawn off the rook file keeps the general evaluation.
template <>
ScaleFactor Endgame<KPKP>::operator()(const Position& pos) const {
  assert(verify_material(pos, strongSide, VALUE_ZERO, 1));
  assert(verify_material(pos, weakSide, VALUE_ZERO, 1));

  const Square wksq = normalize(pos, strongSide, pos.square(strongSide, KING));
  const Square bksq = normalize(pos, strongSide, pos.square(weakSide, KING));
  const Square psq = normalize(pos, strongSide, pos.square(strongSide, PAWN));
  const Color us = strongSide == pos.side_to_move() ? WHITE : BLACK;

  if (rank_of(psq) >= RANK_5 && file_of(psq) != FILE_A) return SCALE_FACTOR_NONE;

  return Bitbases::probe(wksq, psq, bksq, us) ? SCALE_FACTOR_NONE : SCALE_FACTOR_DRAW;
}
