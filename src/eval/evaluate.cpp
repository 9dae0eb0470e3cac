// Position evaluation. The framework (material and pawn entries, attack tables,
// final blend) comes first, then the terms in the order they are added: pieces with
// mobility, king safety, threats, passed pawns, space, initiative and the scale
// factor. The trace variant records each term in Trace::scores; the normal variant
// compiles the recording away.
#include "eval/evaluate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Trace {

// Rows of the trace table; the piece rows use the piece type as index.
enum Term { MATERIAL = 8, IMBALANCE, MOBILITY, THREAT, PASSED, SPACE, TOTAL, TERM_NB };

enum { MG_PHASE, EG_PHASE, PHASE_NB };

double scores[TERM_NB][COLOR_NB][PHASE_NB];

// Value of v in pawns (endgame pawn units).
double to_pawns(Value v) { return double(v) / PawnValueEg; }

// Records term idx of colour c.
void add(int idx, Color c, Score s) {
  scores[idx][c][MG_PHASE] = to_pawns(mg_value(s));
  scores[idx][c][EG_PHASE] = to_pawns(eg_value(s));
}

// Records term idx for both sides.
void add(int idx, Score w, Score b = SCORE_ZERO) {
  add(idx, WHITE, w);
  add(idx, BLACK, b);
}

// Writes the columns of row t: White, Black (dashes for rows without sides), total.
std::ostream& operator<<(std::ostream& os, Term t) {
  const double* w[PHASE_NB] = { &scores[t][WHITE][MG_PHASE], &scores[t][WHITE][EG_PHASE] };
  const double* b[PHASE_NB] = { &scores[t][BLACK][MG_PHASE], &scores[t][BLACK][EG_PHASE] };

  if (t == MATERIAL || t == IMBALANCE || t == Term(PAWN) || t == TOTAL)
    os << "  ---   --- |   ---   --- | ";
  else
    os << std::setw(5) << *w[MG_PHASE] << " " << std::setw(5) << *w[EG_PHASE] << " | "
       << std::setw(5) << *b[MG_PHASE] << " " << std::setw(5) << *b[EG_PHASE] << " | ";

  os << std::setw(5) << *w[MG_PHASE] - *b[MG_PHASE] << " "
     << std::setw(5) << *w[EG_PHASE] - *b[EG_PHASE] << " \n";
  return os;
}

}  // namespace Trace

namespace {

// Attack information shared by the terms of one evaluation.
struct EvalInfo {
  // Squares attacked by each colour's pieces of each type; [ALL_PIECES] the union.
  Bitboard attackedBy[COLOR_NB][PIECE_TYPE_NB];
  // Squares attacked at least twice by a colour.
  Bitboard attackedBy2[COLOR_NB];
  // Zone around each king watched for attackers (empty when not used).
  Bitboard kingRing[COLOR_NB];
  // Number of a colour's pieces attacking the enemy king ring.
  int kingAttackersCount[COLOR_NB];
  // Sum of the attack weights of those pieces.
  int kingAttackersWeight[COLOR_NB];
  // Attacks by those pieces on squares next to the enemy king.
  int kingAdjacentZoneAttacksCount[COLOR_NB];
  // Each colour's pieces pinned to its own king.
  Bitboard pinnedPieces[COLOR_NB];
  Material::Entry* me;
  Pawns::Entry* pe;
};

// Shorthands for the weight tables.
constexpr Value V(int v) { return Value(v); }
constexpr Score S(int mg, int eg) { return make_score(mg, eg); }

// Mobility bonus by piece type (knight .. queen) and number of reachable squares.
constexpr Score MobilityBonus[][32] = {
  { S(-75, -76), S(-56, -54), S(-9, -26), S(-2, -10), S(6, 5), S(15, 11),  // Knights
    S(22, 26), S(30, 28), S(36, 29) },
  { S(-48, -58), S(-21, -19), S(16, -2), S(26, 12), S(37, 22), S(51, 42),  // Bishops
    S(54, 54), S(63, 58), S(65, 63), S(71, 70), S(79, 74), S(81, 86),
    S(92, 90), S(97, 94) },
  { S(-56, -78), S(-25, -18), S(-11, 26), S(-5, 55), S(-4, 70), S(-1, 81),  // Rooks
    S(8, 109), S(14, 120), S(21, 128), S(23, 143), S(31, 154), S(32, 160),
    S(43, 165), S(49, 168), S(59, 169) },
  { S(-40, -35), S(-25, -12), S(2, 7), S(4, 19), S(14, 37), S(24, 55),  // Queens
    S(25, 62), S(40, 76), S(43, 79), S(47, 87), S(54, 94), S(56, 102),
    S(60, 111), S(70, 116), S(72, 118), S(73, 122), S(75, 128), S(77, 130),
    S(85, 133), S(94, 136), S(99, 140), S(108, 157), S(112, 158), S(113, 161),
    S(118, 174), S(119, 177), S(123, 191), S(128, 199) } };

// Outposts [knight 0, bishop 1][supported by an own pawn]: a minor piece on a square
// no enemy pawn can ever attack, or one it can reach.
constexpr Score Outpost[][2] = {
  { S(43, 11), S(65, 20) },  // knights
  { S(20, 3), S(29, 8) } };  // bishops
constexpr Score ReachableOutpost[][2] = {
  { S(21, 5), S(35, 8) },  // knights
  { S(8, 0), S(14, 4) } };  // bishops

// Rook on a file without own pawns [semi-open 0, open 1].
constexpr Score RookOnFile[2] = { S(20, 7), S(45, 20) };

// Threats by a safe pawn, by type of the attacked piece.
constexpr Score ThreatBySafePawn[PIECE_TYPE_NB] = {
  S(0, 0), S(0, 0), S(176, 139), S(131, 127), S(217, 218), S(203, 215) };

// Threats [by a minor 0, by a rook 1][type of the attacked piece].
constexpr Score Threat[][PIECE_TYPE_NB] = {
  { S(0, 0), S(0, 33), S(45, 43), S(46, 47), S(72, 107), S(48, 118) },  // by a minor
  { S(0, 0), S(0, 25), S(40, 62), S(40, 59), S(0, 34), S(35, 48) } };  // by a rook

// Threats by the king [one piece 0, more 1].
constexpr Score ThreatByKing[2] = { S(3, 62), S(9, 138) };

// Passed pawn bonus [middlegame 0, endgame 1][relative rank - 2].
constexpr Value Passed[][RANK_NB] = {
  { V(5), V(5), V(31), V(73), V(166), V(252) },
  { V(7), V(14), V(38), V(73), V(166), V(252) } };

// Passed pawn bonus by file.
constexpr Score PassedFile[FILE_NB] = {
  S(9, 10), S(2, 10), S(1, -8), S(-20, -12), S(-20, -12), S(1, -8), S(2, 10), S(9, 10) };

// Attack weights of the pieces attacking the enemy king ring, by type.
constexpr int KingAttackWeights[PIECE_TYPE_NB] = { 0, 0, 78, 56, 45, 11 };

// Assorted bonuses and penalties.
constexpr Score MinorBehindPawn = S(16, 0);
constexpr Score BishopPawns = S(8, 12);
constexpr Score RookOnPawn = S(8, 24);
constexpr Score TrappedRook = S(92, 0);
constexpr Score WeakQueen = S(50, 10);
constexpr Score CloseEnemies = S(7, 0);
constexpr Score PawnlessFlank = S(20, 80);
constexpr Score ThreatByHangingPawn = S(71, 61);
constexpr Score ThreatByRank = S(16, 3);
constexpr Score Hanging = S(48, 27);
constexpr Score ThreatByPawnPush = S(38, 22);
constexpr Score HinderPassedPawn = S(7, 0);
constexpr Score LooseEnemies = S(0, 25);
constexpr Score SafeCheck = S(20, 20);
constexpr Score OtherCheck = S(10, 10);
constexpr Score Unstoppable = S(0, 20);

// A bishop on a1/h1 (or a8/h8) blocked by an own pawn, in Chess960 only.
constexpr Score TrappedBishopA1H1 = S(50, 50);

// King danger weights of the enemy checks, by checking piece type.
constexpr int QueenContactCheck = 997;
constexpr int QueenCheck = 695;
constexpr int RookCheck = 638;
constexpr int BishopCheck = 538;
constexpr int KnightCheck = 874;

// Non-pawn material of both sides from which the space term applies.
constexpr Value SpaceThreshold = Value(12222);

constexpr Bitboard QueenSide = FileABB | FileBBB | FileCBB | FileDBB;
constexpr Bitboard CenterFiles = FileCBB | FileDBB | FileEBB | FileFBB;
constexpr Bitboard KingSide = FileEBB | FileFBB | FileGBB | FileHBB;

// The four files of the king's flank, on the colour's own five ranks, by king file.
constexpr Bitboard WhiteCamp = Rank1BB | Rank2BB | Rank3BB | Rank4BB | Rank5BB;
constexpr Bitboard BlackCamp = Rank4BB | Rank5BB | Rank6BB | Rank7BB | Rank8BB;
constexpr Bitboard KingFlank[COLOR_NB][FILE_NB] = {
  { QueenSide & WhiteCamp, QueenSide & WhiteCamp, QueenSide & WhiteCamp,
    CenterFiles & WhiteCamp, CenterFiles & WhiteCamp,
    KingSide & WhiteCamp, KingSide & WhiteCamp, KingSide & WhiteCamp },
  { QueenSide & BlackCamp, QueenSide & BlackCamp, QueenSide & BlackCamp,
    CenterFiles & BlackCamp, CenterFiles & BlackCamp,
    KingSide & BlackCamp, KingSide & BlackCamp, KingSide & BlackCamp } };

// Sets up the king and pawn attack tables and the king ring of Us.
template <Color Us>
void eval_init(const Position& pos, EvalInfo& ei) {
  constexpr Color Them = (Us == WHITE ? BLACK : WHITE);
  constexpr Direction Up = (Us == WHITE ? DELTA_N : DELTA_S);

  ei.pinnedPieces[Us] = pos.pinned_pieces(Us);

  const Bitboard b = ei.attackedBy[Us][KING] = pos.attacks_from<KING>(pos.square(Us, KING));
  ei.attackedBy[Us][PAWN] = ei.pe->pawn_attacks(Us);
  ei.attackedBy2[Us] = b & ei.attackedBy[Us][PAWN];
  ei.attackedBy[Us][ALL_PIECES] = b | ei.attackedBy[Us][PAWN];

  // The king ring is watched only when the enemy still has at least a queen's worth.
  if (pos.non_pawn_material(Them) >= QueenValueMg) {
    ei.kingRing[Us] = b | shift<Up>(b);
    ei.kingAttackersCount[Them] = popcount(b & ei.pe->pawn_attacks(Them));
    ei.kingAdjacentZoneAttacksCount[Them] = ei.kingAttackersWeight[Them] = 0;
  } else
    ei.kingRing[Us] = ei.kingAttackersCount[Them] = 0;
}

// Evaluates the pieces of type Pt of Us (piece terms returned, mobility added to
// mobility[Us]) and fills their attack tables.
template <bool DoTrace, Color Us, PieceType Pt>
Score evaluate_pieces(const Position& pos, EvalInfo& ei, Score* mobility,
                      const Bitboard* mobilityArea) {
  constexpr Color Them = (Us == WHITE ? BLACK : WHITE);
  constexpr Direction Up = (Us == WHITE ? DELTA_N : DELTA_S);
  constexpr Bitboard OutpostRanks = (Us == WHITE ? Rank4BB | Rank5BB | Rank6BB
                                                 : Rank5BB | Rank4BB | Rank3BB);
  Score score = SCORE_ZERO;

  for (const Square* pl = pos.squares(Us, Pt); *pl != SQ_NONE; ++pl) {
    const Square s = *pl;

    // Attack set; sliders see through own pieces that move along the same lines.
    Bitboard b = Pt == BISHOP ? attacks_bb<BISHOP>(s, pos.pieces() ^ pos.pieces(Us, QUEEN))
               : Pt == ROOK   ? attacks_bb<ROOK>(s, pos.pieces() ^ pos.pieces(Us, ROOK, QUEEN))
                              : pos.attacks_from<Pt>(s);

    if (ei.pinnedPieces[Us] & SquareBB[s]) b &= line_bb(pos.square(Us, KING), s);

    ei.attackedBy2[Us] |= ei.attackedBy[Us][ALL_PIECES] & b;
    ei.attackedBy[Us][ALL_PIECES] |= ei.attackedBy[Us][Pt] |= b;

    if (b & ei.kingRing[Them]) {
      ei.kingAttackersCount[Us]++;
      ei.kingAttackersWeight[Us] += KingAttackWeights[Pt];
      ei.kingAdjacentZoneAttacksCount[Us] += popcount(b & ei.attackedBy[Them][KING]);
    }

    // A queen's mobility excludes squares attacked by enemy minors and rooks.
    if (Pt == QUEEN)
      b &= ~(ei.attackedBy[Them][KNIGHT] | ei.attackedBy[Them][BISHOP] | ei.attackedBy[Them][ROOK]);

    const int mob = popcount(b & mobilityArea[Us]);
    mobility[Us] += MobilityBonus[Pt - 2][mob];

    if (Pt == BISHOP || Pt == KNIGHT) {
      // Outposts: squares no enemy pawn can ever attack, occupied or reachable.
      Bitboard bb = OutpostRanks & ~ei.pe->pawn_attacks_span(Them);
      if (bb & SquareBB[s])
        score += Outpost[Pt == BISHOP][!!(ei.attackedBy[Us][PAWN] & SquareBB[s])];
      else {
        bb &= b & ~pos.pieces(Us);
        if (bb) score += ReachableOutpost[Pt == BISHOP][!!(ei.attackedBy[Us][PAWN] & bb)];
      }

      // A minor piece shielded by a pawn in front of it.
      if (relative_rank(Us, s) < RANK_5 && (pos.pieces(PAWN) & SquareBB[Square(s + Up)]))
        score += MinorBehindPawn;

      if (Pt == BISHOP) {
        // Own pawns on the bishop's colour restrict it.
        score -= BishopPawns * ei.pe->pawns_on_same_color_squares(Us, s);

        // Chess960: a corner bishop blocked by an own pawn on its diagonal.
        if (pos.is_chess960()
            && (s == relative_square(Us, SQ_A1) || s == relative_square(Us, SQ_H1))) {
          const Direction d = Direction(Up + (file_of(s) == FILE_A ? DELTA_E : DELTA_W));
          if (pos.piece_on(Square(s + d)) == make_piece(Us, PAWN))
            score -= !pos.empty(Square(s + d + Up)) ? TrappedBishopA1H1 * 4
                   : pos.piece_on(Square(s + d + d)) == make_piece(Us, PAWN) ? TrappedBishopA1H1 * 2
                   : TrappedBishopA1H1;
        }
      }
    }

    if (Pt == ROOK) {
      // Enemy pawns on the rook's rank and file, for a rook on the fifth rank or beyond.
      if (relative_rank(Us, s) >= RANK_5)
        score += RookOnPawn * popcount(pos.pieces(Them, PAWN) & PseudoAttacks[ROOK][s]);

      if (ei.pe->semiopen_file(Us, file_of(s)))
        score += RookOnFile[!!ei.pe->semiopen_file(Them, file_of(s))];

      // A rook with few moves shut in beside its king, on the side away from the centre.
      else if (mob <= 3) {
        const File kf = file_of(pos.square(Us, KING));
        if ((kf < FILE_E) == (file_of(s) < kf)
            && !ei.pe->semiopen_side(Us, kf, file_of(s) < kf))
          score -= (TrappedRook - make_score(mob * 22, 0))
                 * (1 + !pos.can_castle((Us | KING_SIDE) | (Us | QUEEN_SIDE)));
      }
    }

    if (Pt == QUEEN) {
      // A queen that an enemy rook or bishop attacks through a single piece.
      Bitboard pinners;
      if (pos.slider_blockers(pos.pieces(Them, ROOK, BISHOP), s, pinners)) score -= WeakQueen;
    }
  }

  if constexpr (DoTrace) Trace::add(Pt, Us, score);

  return score;
}

// Evaluates the knights, bishops, rooks and queens of both colours, White minus
// Black, in this fixed order: a queen's mobility needs the enemy rooks' attacks.
template <bool DoTrace>
Score evaluate_all_pieces(const Position& pos, EvalInfo& ei, Score* mobility,
                          const Bitboard* mobilityArea) {
  Score score = SCORE_ZERO;
  score += evaluate_pieces<DoTrace, WHITE, KNIGHT>(pos, ei, mobility, mobilityArea);
  score -= evaluate_pieces<DoTrace, BLACK, KNIGHT>(pos, ei, mobility, mobilityArea);
  score += evaluate_pieces<DoTrace, WHITE, BISHOP>(pos, ei, mobility, mobilityArea);
  score -= evaluate_pieces<DoTrace, BLACK, BISHOP>(pos, ei, mobility, mobilityArea);
  score += evaluate_pieces<DoTrace, WHITE, ROOK>(pos, ei, mobility, mobilityArea);
  score -= evaluate_pieces<DoTrace, BLACK, ROOK>(pos, ei, mobility, mobilityArea);
  score += evaluate_pieces<DoTrace, WHITE, QUEEN>(pos, ei, mobility, mobilityArea);
  score -= evaluate_pieces<DoTrace, BLACK, QUEEN>(pos, ei, mobility, mobilityArea);
  return score;
}

// King safety of Us: shelter and storm, enemy attacks on the king zone turned into
// a quadratic king danger, checks, enemy attacks on the king's flank, and a king
// flank without pawns.
template <bool DoTrace, Color Us>
Score evaluate_king(const Position& pos, EvalInfo& ei) {
  constexpr Color Them = (Us == WHITE ? BLACK : WHITE);
  constexpr Direction Up = (Us == WHITE ? DELTA_N : DELTA_S);

  const Square ksq = pos.square(Us, KING);
  Score score = ei.pe->king_safety<Us>(pos, ksq);

  if (ei.kingAttackersCount[Them]) {
    // Attacked squares next to the king defended at most by the king itself.
    const Bitboard undefended = ei.attackedBy[Them][ALL_PIECES] & ei.attackedBy[Us][KING]
                              & ~ei.attackedBy2[Us];

    // Attacked, undefended squares of the king ring not occupied by the enemy.
    Bitboard b = ei.attackedBy[Them][ALL_PIECES] & ~ei.attackedBy[Us][ALL_PIECES]
               & ei.kingRing[Us] & ~pos.pieces(Them);

    int kingDanger = std::min(807, ei.kingAttackersCount[Them] * ei.kingAttackersWeight[Them])
                   + 101 * ei.kingAdjacentZoneAttacksCount[Them]
                   + 235 * popcount(undefended)
                   + 134 * (popcount(b) + !!ei.pinnedPieces[Us])
                   - 717 * !pos.count(Them, QUEEN)
                   - 7 * mg_value(score) / 5 - 5;

    // Queen contact checks: undefended squares next to the king that the enemy
    // queen attacks with support.
    b = undefended & ei.attackedBy[Them][QUEEN] & ~pos.pieces(Them) & ei.attackedBy2[Them];
    kingDanger += QueenContactCheck * popcount(b);

    // Squares from which the enemy can check safely, and squares from which a check
    // is possible but unsafe.
    Bitboard safe = ~(ei.attackedBy[Us][ALL_PIECES] | pos.pieces(Them));
    const Bitboard other = ~(ei.attackedBy[Us][PAWN]
                             | (pos.pieces(Them, PAWN) & shift<Up>(pos.pieces(PAWN))));

    const Bitboard b1 = pos.attacks_from<ROOK>(ksq);
    const Bitboard b2 = pos.attacks_from<BISHOP>(ksq);

    if ((b1 | b2) & ei.attackedBy[Them][QUEEN] & safe) {
      kingDanger += QueenCheck;
      score -= SafeCheck;
    }

    // Squares defended only by our queen are safe for rook, bishop and knight checks.
    safe |= ei.attackedBy2[Them] & ~(ei.attackedBy2[Us] | pos.pieces(Them))
          & ei.attackedBy[Us][QUEEN];

    // A safe check adds to the king danger; an unsafe one costs a little.
    auto piece_check = [&](Bitboard checks, int danger) {
      if (checks & safe) {
        kingDanger += danger;
        score -= SafeCheck;
      } else if (checks & other)
        score -= OtherCheck;
    };
    piece_check(b1 & ei.attackedBy[Them][ROOK], RookCheck);
    piece_check(b2 & ei.attackedBy[Them][BISHOP], BishopCheck);
    piece_check(pos.attacks_from<KNIGHT>(ksq) & ei.attackedBy[Them][KNIGHT], KnightCheck);

    if (kingDanger > 0)
      score -= make_score(std::min(kingDanger * kingDanger / 4096, 2 * int(BishopValueMg)), 0);
  }

  // Enemy attacks on the king's flank, doubly attacked squares counting twice
  // unless our pawns defend them.
  const File kf = file_of(ksq);
  const Bitboard t = ei.attackedBy[Them][ALL_PIECES] & KingFlank[Us][kf];
  score -= CloseEnemies
         * (popcount(t) + popcount(t & ei.attackedBy2[Them] & ~ei.attackedBy[Us][PAWN]));

  if (!(pos.pieces(PAWN) & (KingFlank[WHITE][kf] | KingFlank[BLACK][kf])))
    score -= PawnlessFlank;

  if constexpr (DoTrace) Trace::add(KING, Us, score);

  return score;
}

// Threats of Us against Them's pieces: loose pieces, pawn attacks, attacks by minor
// pieces, rooks and the king, hanging pieces and safe pawn pushes that attack.
template <bool DoTrace, Color Us>
Score evaluate_threats(const Position& pos, const EvalInfo& ei) {
  constexpr Color Them = (Us == WHITE ? BLACK : WHITE);
  constexpr Direction Up = (Us == WHITE ? DELTA_N : DELTA_S);
  constexpr Direction Left = (Us == WHITE ? DELTA_NW : DELTA_SE);
  constexpr Direction Right = (Us == WHITE ? DELTA_NE : DELTA_SW);
  constexpr Bitboard TRank2BB = (Us == WHITE ? Rank2BB : Rank7BB);
  constexpr Bitboard TRank7BB = (Us == WHITE ? Rank7BB : Rank2BB);
  enum { Minor, Rook };

  Score score = SCORE_ZERO;

  // Enemy pieces (queen and king aside) that nobody attacks or defends.
  if ((pos.pieces(Them) ^ pos.pieces(Them, QUEEN, KING))
      & ~(ei.attackedBy[Us][ALL_PIECES] | ei.attackedBy[Them][ALL_PIECES]))
    score += LooseEnemies;

  // Non-pawn enemies attacked by our pawns.
  Bitboard weak = (pos.pieces(Them) ^ pos.pieces(Them, PAWN)) & ei.attackedBy[Us][PAWN];
  if (weak) {
    const Bitboard b = pos.pieces(Us, PAWN)
                     & (~ei.attackedBy[Them][ALL_PIECES] | ei.attackedBy[Us][ALL_PIECES]);
    Bitboard safeThreats = (shift<Right>(b) | shift<Left>(b)) & weak;

    if (weak ^ safeThreats) score += ThreatByHangingPawn;

    while (safeThreats) score += ThreatBySafePawn[type_of(pos.piece_on(pop_lsb(&safeThreats)))];
  }

  // Enemies defended by a pawn, and enemies not so defended that we attack.
  const Bitboard defended = (pos.pieces(Them) ^ pos.pieces(Them, PAWN)) & ei.attackedBy[Them][PAWN];
  weak = pos.pieces(Them) & ~ei.attackedBy[Them][PAWN] & ei.attackedBy[Us][ALL_PIECES];

  if (defended | weak) {
    Bitboard b = (defended | weak) & (ei.attackedBy[Us][KNIGHT] | ei.attackedBy[Us][BISHOP]);
    while (b) {
      const Square s = pop_lsb(&b);
      score += Threat[Minor][type_of(pos.piece_on(s))];
      if (type_of(pos.piece_on(s)) != PAWN) score += ThreatByRank * int(relative_rank(Them, s));
    }

    b = (pos.pieces(Them, QUEEN) | weak) & ei.attackedBy[Us][ROOK];
    while (b) {
      const Square s = pop_lsb(&b);
      score += Threat[Rook][type_of(pos.piece_on(s))];
      if (type_of(pos.piece_on(s)) != PAWN) score += ThreatByRank * int(relative_rank(Them, s));
    }

    score += Hanging * popcount(weak & ~ei.attackedBy[Them][ALL_PIECES]);

    b = weak & ei.attackedBy[Us][KING];
    if (b) score += ThreatByKing[more_than_one(b)];
  }

  // Safe pawn pushes (single, or double from the second rank) that attack enemies.
  Bitboard b = pos.pieces(Us, PAWN) & ~TRank7BB;
  b = shift<Up>(b | (shift<Up>(b & TRank2BB) & ~pos.pieces()));
  b &= ~pos.pieces() & ~ei.attackedBy[Them][PAWN]
     & (ei.attackedBy[Us][ALL_PIECES] | ~ei.attackedBy[Them][ALL_PIECES]);
  b = (shift<Left>(b) | shift<Right>(b)) & pos.pieces(Them) & ~ei.attackedBy[Us][PAWN];
  score += ThreatByPawnPush * popcount(b);

  if constexpr (DoTrace) Trace::add(Trace::THREAT, Us, score);

  return score;
}

// Passed pawns of Us: bonus by rank and file, king proximity to the square in
// front, and how free and how defended the path to promotion is.
template <bool DoTrace, Color Us>
Score evaluate_passed_pawns(const Position& pos, const EvalInfo& ei) {
  constexpr Color Them = (Us == WHITE ? BLACK : WHITE);
  constexpr Direction Up = (Us == WHITE ? DELTA_N : DELTA_S);

  Score score = SCORE_ZERO;
  Bitboard b = ei.pe->passed_pawns(Us);

  while (b) {
    const Square s = pop_lsb(&b);

    const Bitboard hinder = forward_bb(Us, s) & (ei.attackedBy[Them][ALL_PIECES] | pos.pieces(Them));
    score -= HinderPassedPawn * popcount(hinder);

    const int r = relative_rank(Us, s) - RANK_2;
    const int rr = r * (r - 1);
    Value mbonus = Passed[0][r], ebonus = Passed[1][r];

    if (rr > 0) {
      const Square blockSq = Square(s + Up);

      // Kings' distances to the square in front of the pawn.
      ebonus += (distance(pos.square(Them, KING), blockSq) * 5
                 - distance(pos.square(Us, KING), blockSq) * 2) * rr;

      // And to the next one, unless the pawn is about to promote.
      if (relative_rank(Us, blockSq) != RANK_8)
        ebonus -= distance(pos.square(Us, KING), Square(blockSq + Up)) * rr;

      if (pos.empty(blockSq)) {
        // A rook or queen behind the pawn on its file defends (or attacks) the
        // whole path.
        const Bitboard path = forward_bb(Us, s);
        const Bitboard behind = forward_bb(Them, s) & pos.pieces(ROOK, QUEEN)
                              & pos.attacks_from<ROOK>(s);

        const Bitboard defendedPath = (pos.pieces(Us) & behind)
                                    ? path : path & ei.attackedBy[Us][ALL_PIECES];
        const Bitboard unsafePath = (pos.pieces(Them) & behind)
                                  ? path
                                  : path & (ei.attackedBy[Them][ALL_PIECES] | pos.pieces(Them));

        int k = !unsafePath ? 18 : !(unsafePath & SquareBB[blockSq]) ? 8 : 0;

        if (defendedPath == path)
          k += 6;
        else if (defendedPath & SquareBB[blockSq])
          k += 4;

        mbonus += k * rr;
        ebonus += k * rr;
      } else if (pos.pieces(Us) & SquareBB[blockSq]) {
        mbonus += rr + r * 2;
        ebonus += rr + r * 2;
      }
    }

    score += make_score(mbonus, ebonus) + PassedFile[file_of(s)];
  }

  if constexpr (DoTrace) Trace::add(Trace::PASSED, Us, score);

  return score;
}

// Space of Us: safe squares in the centre of our own half, counted twice when
// behind our pawns, weighted by the number of our pieces and the closedness of
// the position.
template <bool DoTrace, Color Us>
Score evaluate_space(const Position& pos, const EvalInfo& ei) {
  constexpr Color Them = (Us == WHITE ? BLACK : WHITE);
  constexpr Bitboard SpaceMask = Us == WHITE ? CenterFiles & (Rank2BB | Rank3BB | Rank4BB)
                                             : CenterFiles & (Rank7BB | Rank6BB | Rank5BB);

  const Bitboard safe = SpaceMask & ~pos.pieces(Us, PAWN) & ~ei.attackedBy[Them][PAWN]
                      & (ei.attackedBy[Us][ALL_PIECES] | ~ei.attackedBy[Them][ALL_PIECES]);

  // Our pawns and the three squares behind each of them.
  Bitboard behind = pos.pieces(Us, PAWN);
  behind |= (Us == WHITE ? behind >> 8 : behind << 8);
  behind |= (Us == WHITE ? behind >> 16 : behind << 16);

  const int bonus = std::min(16, popcount(safe) + popcount(safe & behind));
  const int weight = pos.count(Us, ALL_PIECES) - 2 * ei.pe->open_files();
  const Score score = make_score(bonus * weight * weight / 18, 0);

  if constexpr (DoTrace) Trace::add(Trace::SPACE, Us, score);

  return score;
}

// Endgame correction for the side that has the better chances to press: it can at
// most halve the endgame value and never changes its sign.
Score evaluate_initiative(const Position& pos, int asymmetry, Value eg) {
  const Square wk = pos.square(WHITE, KING), bk = pos.square(BLACK, KING);
  const int kingDistance = file_distance(wk, bk) - rank_distance(wk, bk);
  const int pawns = pos.count(WHITE, PAWN) + pos.count(BLACK, PAWN);

  const int initiative = 8 * (asymmetry + kingDistance - 15) + 12 * pawns;
  const int value = ((eg > 0) - (eg < 0)) * std::max(initiative, -std::abs(eg / 2));

  return make_score(0, value);
}

// Scale factor for the endgame half, from the material entry, adjusted for
// opposite-coloured bishops and for a weak king in front of few strong pawns.
ScaleFactor evaluate_scale_factor(const Position& pos, const EvalInfo& ei, Value eg) {
  const Color strongSide = eg > VALUE_DRAW ? WHITE : BLACK;
  ScaleFactor sf = ei.me->scale_factor(pos, strongSide);

  if (ei.me->game_phase() < PHASE_MIDGAME
      && (sf == SCALE_FACTOR_NORMAL || sf == SCALE_FACTOR_ONEPAWN)) {
    const bool oppositeBishops =
        pos.count(WHITE, BISHOP) == 1 && pos.count(BLACK, BISHOP) == 1
        && opposite_colors(pos.square(WHITE, BISHOP), pos.square(BLACK, BISHOP));

    if (oppositeBishops) {
      // Bishops alone: almost a draw; with other pieces still drawish.
      if (pos.non_pawn_material(WHITE) == BishopValueMg
          && pos.non_pawn_material(BLACK) == BishopValueMg)
        sf = more_than_one(pos.pieces(PAWN)) ? ScaleFactor(31) : ScaleFactor(9);
      else
        sf = ScaleFactor(46);
    } else if (std::abs(eg) <= BishopValueEg && pos.count(strongSide, PAWN) <= 2
               && (pos.pieces(strongSide, PAWN)
                   & passed_pawn_mask(~strongSide, pos.square(~strongSide, KING))))
      // The weak king stands in front of or beside the few strong pawns.
      sf = ScaleFactor(37 + 7 * pos.count(strongSide, PAWN));
  }

  return sf;
}

// v bounded to +-MaxEvaluation.
Value clamp_evaluation(Value v) {
  return std::clamp(v, -Eval::MaxEvaluation, Eval::MaxEvaluation);
}

}  // namespace

namespace Eval {

template <bool DoTrace>
Value evaluate(const Position& pos) {
  EvalInfo ei{};
  Score mobility[COLOR_NB] = { SCORE_ZERO, SCORE_ZERO };

  // A specialised endgame function replaces the whole evaluation.
  ei.me = Material::probe(pos);
  if (ei.me->specialized_eval_exists()) return clamp_evaluation(ei.me->evaluate(pos));

  Score score = ei.me->imbalance() + pos.psq_score();

  ei.pe = Pawns::probe(pos);
  score += ei.pe->pawns_score();

  // Mobility area: squares not holding our blocked or undeveloped pawns or our
  // king, and not attacked by enemy pawns.
  const Bitboard blockedW = pos.pieces(WHITE, PAWN) & (shift<DELTA_S>(pos.pieces()) | Rank2BB | Rank3BB);
  const Bitboard blockedB = pos.pieces(BLACK, PAWN) & (shift<DELTA_N>(pos.pieces()) | Rank7BB | Rank6BB);
  const Bitboard mobilityArea[COLOR_NB] = {
    ~(blockedW | SquareBB[pos.square(WHITE, KING)] | ei.pe->pawn_attacks(BLACK)),
    ~(blockedB | SquareBB[pos.square(BLACK, KING)] | ei.pe->pawn_attacks(WHITE)) };

  eval_init<WHITE>(pos, ei);
  eval_init<BLACK>(pos, ei);

  score += evaluate_all_pieces<DoTrace>(pos, ei, mobility, mobilityArea);
  score += mobility[WHITE] - mobility[BLACK];

  score += evaluate_king<DoTrace, WHITE>(pos, ei);
  score -= evaluate_king<DoTrace, BLACK>(pos, ei);

  score += evaluate_threats<DoTrace, WHITE>(pos, ei);
  score -= evaluate_threats<DoTrace, BLACK>(pos, ei);

  score += evaluate_passed_pawns<DoTrace, WHITE>(pos, ei);
  score -= evaluate_passed_pawns<DoTrace, BLACK>(pos, ei);

  // Pawn race: the most advanced passed pawn of each side when only pawns are left.
  if (!pos.non_pawn_material(WHITE) && !pos.non_pawn_material(BLACK)) {
    if (const Bitboard w = ei.pe->passed_pawns(WHITE))
      score += Unstoppable * int(relative_rank(WHITE, frontmost_sq(WHITE, w)));
    if (const Bitboard b = ei.pe->passed_pawns(BLACK))
      score -= Unstoppable * int(relative_rank(BLACK, frontmost_sq(BLACK, b)));
  }

  if (pos.non_pawn_material(WHITE) + pos.non_pawn_material(BLACK) >= SpaceThreshold) {
    score += evaluate_space<DoTrace, WHITE>(pos, ei);
    score -= evaluate_space<DoTrace, BLACK>(pos, ei);
  }

  score += evaluate_initiative(pos, ei.pe->pawn_asymmetry(), eg_value(score));

  const ScaleFactor sf = evaluate_scale_factor(pos, ei, eg_value(score));

  // Blend the two halves by the game phase, scaling the endgame half.
  const int phase = ei.me->game_phase();
  const int mg = mg_value(score), eg = eg_value(score);
  const Value v = Value((mg * phase + eg * (PHASE_MIDGAME - phase) * int(sf) / SCALE_FACTOR_NORMAL)
                        / PHASE_MIDGAME);

  if constexpr (DoTrace) {
    Trace::add(Trace::MATERIAL, pos.psq_score());
    Trace::add(Trace::IMBALANCE, ei.me->imbalance());
    Trace::add(PAWN, ei.pe->pawns_score());
    Trace::add(Trace::MOBILITY, mobility[WHITE], mobility[BLACK]);
    Trace::add(Trace::TOTAL, score);
  }

  return clamp_evaluation((pos.side_to_move() == WHITE ? v : -v) + Tempo);
}

template Value evaluate<false>(const Position&);
template Value evaluate<true>(const Position&);

std::string trace(const Position& pos) {
  using namespace Trace;

  std::memset(scores, 0, sizeof(scores));

  Value v = evaluate<true>(pos);
  v = pos.side_to_move() == WHITE ? v : -v;  // White's point of view

  std::stringstream ss;
  ss << std::showpoint << std::noshowpos << std::fixed << std::setprecision(2)
     << "      Eval term |    White    |    Black    |    Total    \n"
     << "                |   MG    EG  |   MG    EG  |   MG    EG  \n"
     << "----------------+-------------+-------------+-------------\n"
     << "       Material | " << Term(MATERIAL)
     << "      Imbalance | " << Term(IMBALANCE)
     << "          Pawns | " << Term(PAWN)
     << "        Knights | " << Term(KNIGHT)
     << "         Bishop | " << Term(BISHOP)
     << "          Rooks | " << Term(ROOK)
     << "         Queens | " << Term(QUEEN)
     << "       Mobility | " << Term(MOBILITY)
     << "    King safety | " << Term(KING)
     << "        Threats | " << Term(THREAT)
     << "   Passed pawns | " << Term(PASSED)
     << "          Space | " << Term(SPACE)
     << "----------------+-------------+-------------+-------------\n"
     << "          Total | " << Term(TOTAL);

  ss << "\nTotal Evaluation: " << to_pawns(v) << " (white side)\n";

  return ss.str();
}

}  // namespace Eval
