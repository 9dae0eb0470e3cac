// Pawn-structure evaluation (isolated, backward, unsupported, connected, doubled
// and lever pawns; passed pawns; attack spans) and the king shelter and pawn storm
// score, both stored in the per-thread pawn table declared in pawns.h.
#include "eval/pawns.h"

#include <algorithm>

#include "search/thread.h"

namespace {

// Shorthands for the weight tables.
constexpr Value V(int v) { return Value(v); }
constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Isolated pawn penalty by opposed flag.
constexpr Score Isolated[2] = { S(45, 40), S(30, 27) };

// Backward pawn penalty by opposed flag.
constexpr Score Backward[2] = { S(56, 33), S(41, 19) };

// Penalty for a pawn with neighbours but none supporting it.
constexpr Score Unsupported = S(17, 8);

// Penalty for a pawn with an own pawn directly in front of it.
constexpr Score Doubled = S(18, 38);

// Bonus for a pawn attacking enemy pawns, by relative rank.
constexpr Score Lever[RANK_NB] = {
  S(0, 0), S(0, 0), S(0, 0), S(0, 0), S(17, 16), S(33, 32), S(0, 0), S(0, 0) };

// Connected pawn bonus [opposed][phalanx][more than one supporter][relative rank],
// filled by Pawns::init().
Score Connected[2][2][2][RANK_NB];

// Weakness of our shelter by file distance from the edge and rank of our pawn
// (0: no pawn on that file).
constexpr Value ShelterWeakness[4][RANK_NB] = {
  { V(100), V(20), V(10), V(46), V(82), V(86), V(98), V(0) },
  { V(116), V(4), V(28), V(87), V(94), V(108), V(104), V(0) },
  { V(109), V(1), V(59), V(87), V(62), V(91), V(116), V(0) },
  { V(75), V(12), V(43), V(59), V(90), V(84), V(112), V(0) } };

// Kinds of enemy pawn storm on a file.
enum StormKind { NoOwnPawn, Unblocked, BlockedByPawn, BlockedByKing };

// Danger of an enemy pawn storm by kind, file distance from the edge and rank of
// the most advanced enemy pawn (0: no enemy pawn on that file).
constexpr Value StormDanger[4][4][RANK_NB] = {
  { { V(4), V(73), V(132), V(46), V(31) },
    { V(1), V(64), V(143), V(26), V(13) },
    { V(1), V(47), V(110), V(44), V(24) },
    { V(0), V(72), V(127), V(50), V(31) } },
  { { V(22), V(45), V(104), V(62), V(6) },
    { V(31), V(30), V(99), V(39), V(19) },
    { V(23), V(29), V(96), V(41), V(15) },
    { V(21), V(23), V(116), V(41), V(15) } },
  { { V(0), V(0), V(79), V(23), V(1) },
    { V(0), V(0), V(148), V(27), V(2) },
    { V(0), V(0), V(161), V(16), V(1) },
    { V(0), V(0), V(171), V(22), V(15) } },
  { { V(0), V(-290), V(-274), V(57), V(41) },
    { V(0), V(60), V(144), V(39), V(13) },
    { V(0), V(65), V(141), V(41), V(34) },
    { V(0), V(53), V(127), V(56), V(14) } } };

// Starting value of the shelter and storm sum.
constexpr Value MaxSafetyBonus = V(258);

// Evaluates the pawns of Us, filling Us's side of the entry; returns their score.
template <Color Us>
Score evaluate(const Position& pos, Pawns::Entry* e) {
  constexpr Color Them = (Us == WHITE ? BLACK : WHITE);
  constexpr Direction Up = (Us == WHITE ? DELTA_N : DELTA_S);
  constexpr Direction Down = (Us == WHITE ? DELTA_S : DELTA_N);
  constexpr Direction Right = (Us == WHITE ? DELTA_NE : DELTA_SW);
  constexpr Direction Left = (Us == WHITE ? DELTA_NW : DELTA_SE);

  const Bitboard ourPawns = pos.pieces(Us, PAWN);
  const Bitboard theirPawns = pos.pieces(Them, PAWN);
  Score score = SCORE_ZERO;

  e->passedPawns[Us] = e->pawnAttacksSpan[Us] = 0;
  e->semiopenFiles[Us] = 0xFF;
  e->kingSquares[Us] = SQ_NONE;
  e->pawnAttacks[Us] = shift<Right>(ourPawns) | shift<Left>(ourPawns);
  e->pawnsOnSquares[Us][BLACK] = popcount(ourPawns & Pawns::DarkSquares);
  e->pawnsOnSquares[Us][WHITE] = pos.count(Us, PAWN) - e->pawnsOnSquares[Us][BLACK];

  for (const Square* pl = pos.squares(Us, PAWN); *pl != SQ_NONE; ++pl) {
    const Square s = *pl;
    const File f = file_of(s);
    const Bitboard sBB = SquareBB[s];

    e->semiopenFiles[Us] &= ~(1 << f);
    e->pawnAttacksSpan[Us] |= pawn_attack_span(Us, s);

    const Bitboard opposed = theirPawns & forward_bb(Us, s);
    const Bitboard stoppers = theirPawns & passed_pawn_mask(Us, s);
    const Bitboard lever = theirPawns & pos.attacks_from_pawn(s, Us);
    const Bitboard doubled = ourPawns & shift<Up>(sBB);
    const Bitboard neighbours = ourPawns & adjacent_files_bb(f);
    const Bitboard phalanx = neighbours & rank_bb(rank_of(s));
    const Bitboard supported = neighbours & shift<Down>(rank_bb(rank_of(s)));
    const Bitboard connected = supported | phalanx;

    // A backward pawn has no neighbour able to support its advance and an enemy
    // pawn controls the square it would step to once level with that neighbour.
    bool backward = false;
    if (neighbours && !lever && relative_rank(Us, s) < RANK_5) {
      const Bitboard b = rank_bb(rank_of(backmost_sq(Us, neighbours | stoppers)));
      backward = (b | shift<Up>(b & adjacent_files_bb(f))) & stoppers;
    }

    // Of two own pawns on a file only the front one can be passed.
    if (!stoppers && !(ourPawns & forward_bb(Us, s))) e->passedPawns[Us] |= sBB;

    if (!neighbours)
      score -= Isolated[!!opposed];
    else if (backward)
      score -= Backward[!!opposed];
    else if (!supported)
      score -= Unsupported;

    if (connected)
      score += Connected[!!opposed][!!phalanx][more_than_one(supported)][relative_rank(Us, s)];

    if (doubled) score -= Doubled;

    if (lever) score += Lever[relative_rank(Us, s)];
  }

  return score;
}

}  // namespace

namespace Pawns {

void init() {
  static constexpr int Seed[RANK_NB] = { 0, 8, 19, 13, 71, 94, 169, 324 };

  for (int opposed = 0; opposed <= 1; ++opposed)
    for (int phalanx = 0; phalanx <= 1; ++phalanx)
      for (int apex = 0; apex <= 1; ++apex)
        for (Rank r = RANK_2; r < RANK_8; ++r) {
          int v = (Seed[r] + (phalanx ? (Seed[r + 1] - Seed[r]) / 2 : 0)) >> opposed;
          v += (apex ? v / 2 : 0);
          Connected[opposed][phalanx][apex][r] = make_score(v, v * 5 / 8);
        }
}

Entry* probe(const Position& pos) {
  const Key key = pos.pawn_key();
  Entry* e = pos.this_thread()->pawnTable[key];
  if (e->key == key) return e;

  e->key = key;
  e->score = evaluate<WHITE>(pos, e) - evaluate<BLACK>(pos, e);
  e->asymmetry = popcount(Bitboard(e->semiopenFiles[WHITE] ^ e->semiopenFiles[BLACK]));
  e->openFiles = popcount(Bitboard(e->semiopenFiles[WHITE] & e->semiopenFiles[BLACK]));
  return e;
}

// Shelter of our pawns in front of the king and danger of the enemy pawn storm, on
// the king's file and its two neighbours (the king's file clamped to b .. g).
template <Color Us>
Value Entry::shelter_storm(const Position& pos, Square ksq) {
  constexpr Color Them = (Us == WHITE ? BLACK : WHITE);

  const Bitboard b = pos.pieces(PAWN) & (in_front_bb(Us, rank_of(ksq)) | rank_bb(rank_of(ksq)));
  const Bitboard ourPawns = b & pos.pieces(Us);
  const Bitboard theirPawns = b & pos.pieces(Them);
  Value safety = MaxSafetyBonus;
  const File center = std::max(FILE_B, std::min(FILE_G, file_of(ksq)));

  for (File f = File(center - 1); f <= File(center + 1); ++f) {
    Bitboard onFile = ourPawns & file_bb(f);
    const int rkUs = onFile ? relative_rank(Us, backmost_sq(Us, onFile)) : RANK_1;

    onFile = theirPawns & file_bb(f);
    const int rkThem = onFile ? relative_rank(Us, frontmost_sq(Them, onFile)) : RANK_1;

    const int d = std::min(int(f), int(FILE_H) - int(f));
    const StormKind kind = (f == file_of(ksq) && rkThem == relative_rank(Us, ksq) + 1) ? BlockedByKing
                         : rkUs == RANK_1 ? NoOwnPawn
                         : rkThem == rkUs + 1 ? BlockedByPawn
                         : Unblocked;

    safety -= ShelterWeakness[d][rkUs] + StormDanger[kind][d][rkThem];
  }
  return safety;
}

// Computes and caches Us's king shelter: the best shelter of the king square and
// the squares it may still castle to, with a penalty for far-away own pawns.
template <Color Us>
Score Entry::do_king_safety(const Position& pos, Square ksq) {
  kingSquares[Us] = ksq;
  castlingRights[Us] = pos.can_castle((Us | KING_SIDE) | (Us | QUEEN_SIDE));

  int minKingPawnDistance = 0;
  const Bitboard pawns = pos.pieces(Us, PAWN);
  if (pawns)
    while (!(DistanceRingBB[ksq][minKingPawnDistance++] & pawns)) {}

  Value bonus = shelter_storm<Us>(pos, ksq);

  // Only the right counts here, not whether castling is possible right now.
  if (pos.can_castle(Us | KING_SIDE))
    bonus = std::max(bonus, shelter_storm<Us>(pos, relative_square(Us, SQ_G1)));
  if (pos.can_castle(Us | QUEEN_SIDE))
    bonus = std::max(bonus, shelter_storm<Us>(pos, relative_square(Us, SQ_C1)));

  return make_score(bonus, -16 * minKingPawnDistance);
}

template Score Entry::do_king_safety<WHITE>(const Position&, Square);
template Score Entry::do_king_safety<BLACK>(const Position&, Square);

}  // namespace Pawns
