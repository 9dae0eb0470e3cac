// Material probe: game phase, imbalance polynomial, and the choice of specialised
// evaluation and scaling functions for a material configuration. Results are kept
// in the per-thread material table (material.h); the functions themselves live in
// endgame.cpp.
#include "eval/material.h"

#include <algorithm>
#include <cstring>

#include "board/bitboard.h"
#include "search/thread.h"

namespace {

// Imbalance polynomial coefficients. Index 0 is the bishop pair (counted as an
// extra piece), then pawn, knight, bishop, rook, queen; row t1 holds the columns
// t2 = 0 .. t1.
constexpr int QuadraticOurs[][PIECE_TYPE_NB] = {
  //            OUR PIECES
  // pair pawn knight bishop rook queen
  { 1667                            },  // Bishop pair
  {   40,    2                      },  // Pawn
  {   32,  255,  -3                 },  // Knight      OUR PIECES
  {    0,  104,   4,    0           },  // Bishop
  {  -26,   -2,  47,  105, -149     },  // Rook
  { -185,   24, 122,  137, -134,   0 }  // Queen
};

constexpr int QuadraticTheirs[][PIECE_TYPE_NB] = {
  //           THEIR PIECES
  // pair pawn knight bishop rook queen
  {    0                            },  // Bishop pair
  {   36,    0                      },  // Pawn
  {    9,   63,   0                 },  // Knight      OUR PIECES
  {   59,   65,  42,     0          },  // Bishop
  {   46,   39,  24,   -24,    0    },  // Rook
  {  101,  100, -37,   141,  268,  0 }  // Queen
};

// Generic functions for configurations that one material key cannot name, with
// White (index 0) and Black (index 1) as the strong side.
Endgame<KXK>    EvaluateKXK[] = { Endgame<KXK>(WHITE),    Endgame<KXK>(BLACK) };
Endgame<KBPsK>  ScaleKBPsK[]  = { Endgame<KBPsK>(WHITE),  Endgame<KBPsK>(BLACK) };
Endgame<KQKRPs> ScaleKQKRPs[] = { Endgame<KQKRPs>(WHITE), Endgame<KQKRPs>(BLACK) };
Endgame<KPsK>   ScaleKPsK[]   = { Endgame<KPsK>(WHITE),   Endgame<KPsK>(BLACK) };
Endgame<KPKP>   ScaleKPKP[]   = { Endgame<KPKP>(WHITE),   Endgame<KPKP>(BLACK) };

// True when c's opponent has a bare king and c has at least a rook's worth of pieces.
bool is_KXK(const Position& pos, Color c) {
  return !more_than_one(pos.pieces(~c)) && pos.non_pawn_material(c) >= RookValueMg;
}

// True for a single bishop (and nothing else but pawns) with at least one pawn.
bool is_KBPsK(const Position& pos, Color c) {
  return pos.non_pawn_material(c) == BishopValueMg && pos.count(c, BISHOP) == 1
      && pos.count(c, PAWN) >= 1;
}

// True for a lone queen against a rook and at least one pawn.
bool is_KQKRPs(const Position& pos, Color c) {
  return !pos.count(c, PAWN) && pos.non_pawn_material(c) == QueenValueMg
      && pos.count(c, QUEEN) == 1 && pos.count(~c, ROOK) == 1 && pos.count(~c, PAWN) >= 1;
}

// Imbalance sum of Us against Them over the piece counts (bishop pair first).
int imbalance(const int pieceCount[][PIECE_TYPE_NB], Color us) {
  const Color them = ~us;
  int bonus = 0;
  for (int pt1 = 0; pt1 <= QUEEN; ++pt1) {
    if (!pieceCount[us][pt1]) continue;
    int v = 0;
    for (int pt2 = 0; pt2 <= pt1; ++pt2)
      v += QuadraticOurs[pt1][pt2] * pieceCount[us][pt2]
         + QuadraticTheirs[pt1][pt2] * pieceCount[them][pt2];
    bonus += pieceCount[us][pt1] * v;
  }
  return bonus;
}

}  // namespace

namespace Material {

Entry* probe(const Position& pos) {
  const Key key = pos.material_key();
  const Endgames& endgames = pos.this_thread()->endgames;
  Entry* e = pos.this_thread()->materialTable[key];
  if (e->key == key) return e;

  std::memset(static_cast<void*>(e), 0, sizeof(Entry));
  e->key = key;
  e->factor[WHITE] = e->factor[BLACK] = std::uint8_t(SCALE_FACTOR_NORMAL);

  // Phase from the non-pawn material of both sides, between the two limits.
  Value npm = pos.non_pawn_material(WHITE) + pos.non_pawn_material(BLACK);
  npm = std::max(EndgameLimit, std::min(npm, MidgameLimit));
  e->gamePhase = ((npm - EndgameLimit) * PHASE_MIDGAME) / (MidgameLimit - EndgameLimit);

  // A registered evaluation function replaces everything below.
  if ((e->evaluationFunction = endgames.probe<Value>(key)) != nullptr) return e;

  for (Color c : { WHITE, BLACK })
    if (is_KXK(pos, c)) {
      e->evaluationFunction = &EvaluateKXK[c];
      return e;
    }

  // A registered scaling function is stored for its strong side only.
  if (EndgameBase<ScaleFactor>* sf = endgames.probe<ScaleFactor>(key)) {
    e->scalingFunction[sf->strong_side()] = sf;
    return e;
  }

  // Generic scaling functions, chosen by counting material.
  for (Color c : { WHITE, BLACK }) {
    if (is_KBPsK(pos, c))
      e->scalingFunction[c] = &ScaleKBPsK[c];
    else if (is_KQKRPs(pos, c))
      e->scalingFunction[c] = &ScaleKQKRPs[c];
  }

  const Value npmW = pos.non_pawn_material(WHITE);
  const Value npmB = pos.non_pawn_material(BLACK);

  // Pawns only.
  if (npmW + npmB == VALUE_ZERO && pos.pieces(PAWN)) {
    if (!pos.count(BLACK, PAWN))
      e->scalingFunction[WHITE] = &ScaleKPsK[WHITE];
    else if (!pos.count(WHITE, PAWN))
      e->scalingFunction[BLACK] = &ScaleKPsK[BLACK];
    else if (pos.count(WHITE, PAWN) == 1 && pos.count(BLACK, PAWN) == 1) {
      e->scalingFunction[WHITE] = &ScaleKPKP[WHITE];
      e->scalingFunction[BLACK] = &ScaleKPKP[BLACK];
    }
  }

  // Without pawns (or with a single one) a small material edge rarely wins.
  if (!pos.count(WHITE, PAWN) && npmW - npmB <= BishopValueMg)
    e->factor[WHITE] = std::uint8_t(npmW < RookValueMg ? SCALE_FACTOR_DRAW
                                    : npmB <= BishopValueMg ? 4 : 14);
  if (!pos.count(BLACK, PAWN) && npmB - npmW <= BishopValueMg)
    e->factor[BLACK] = std::uint8_t(npmB < RookValueMg ? SCALE_FACTOR_DRAW
                                    : npmW <= BishopValueMg ? 4 : 14);
  if (pos.count(WHITE, PAWN) == 1 && npmW - npmB <= BishopValueMg)
    e->factor[WHITE] = std::uint8_t(SCALE_FACTOR_ONEPAWN);
  if (pos.count(BLACK, PAWN) == 1 && npmB - npmW <= BishopValueMg)
    e->factor[BLACK] = std::uint8_t(SCALE_FACTOR_ONEPAWN);

  // Imbalance: the bishop pair counts as a sixth kind of piece.
  const int pieceCount[COLOR_NB][PIECE_TYPE_NB] = {
    { pos.count(WHITE, BISHOP) > 1, pos.count(WHITE, PAWN), pos.count(WHITE, KNIGHT),
      pos.count(WHITE, BISHOP), pos.count(WHITE, ROOK), pos.count(WHITE, QUEEN) },
    { pos.count(BLACK, BISHOP) > 1, pos.count(BLACK, PAWN), pos.count(BLACK, KNIGHT),
      pos.count(BLACK, BISHOP), pos.count(BLACK, ROOK), pos.count(BLACK, QUEEN) } };

  e->value = std::int16_t((imbalance(pieceCount, WHITE) - imbalance(pieceCount, BLACK)) / 16);
  return e;
}

}  // namespace Material
