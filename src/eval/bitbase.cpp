// Construction of the KPK bitbase. Every position is first classified by
// simple rules (illegal, immediate win, immediate draw, undecided); then
// passes over all positions decide the undecided ones from their successors
// until nothing changes. Positions still undecided at the end read as draws.
#include "eval/bitbase.h"

#include <cstdint>
#include <vector>

#include "board/bitboard.h"

namespace {

// 2 sides to move x 24 pawn squares (files a-d, ranks 2-7) x 64 x 64 king squares.
constexpr unsigned MAX_INDEX = 2 * 24 * 64 * 64;

std::uint32_t KPKBitbase[MAX_INDEX / 32];

// Bits 0-5 white king, 6-11 black king, 12 side to move, 13-14 pawn file,
// 15-17 six minus the pawn's rank index.
unsigned index(Color us, Square bksq, Square wksq, Square psq) {
  return unsigned(wksq) | (unsigned(bksq) << 6) | (unsigned(us) << 12) | (unsigned(file_of(psq)) << 13) |
         (unsigned(RANK_7 - rank_of(psq)) << 15);
}

// Result flags, combined with OR over the successors of a position.
enum Result : std::uint8_t { INVALID = 0, UNKNOWN = 1, DRAW = 2, WIN = 4 };

inline Result& operator|=(Result& r, Result v) { return r = Result(r | v); }

struct KPKPosition {
  // Decodes an index and applies the immediate rules.
  explicit KPKPosition(unsigned idx);

  // Decides the position from its successors in db, if possible; returns the result.
  Result classify(const std::vector<KPKPosition>& db);

  Color us;
  Square ksq[COLOR_NB];
  Square psq;
  Result result;
};

KPKPosition::KPKPosition(unsigned idx) {
  ksq[WHITE] = Square(idx & 0x3F);
  ksq[BLACK] = Square((idx >> 6) & 0x3F);
  us = Color((idx >> 12) & 0x01);
  psq = make_square(File((idx >> 13) & 0x3), Rank(RANK_7 - ((idx >> 15) & 0x7)));

  const Square wk = ksq[WHITE], bk = ksq[BLACK], queening = psq + DELTA_N;
  const Bitboard wkAttacks = StepAttacksBB[W_KING][wk], bkAttacks = StepAttacksBB[B_KING][bk];
  const Bitboard pawnAttacks = StepAttacksBB[W_PAWN][psq];

  if (distance(wk, bk) <= 1 || wk == psq || bk == psq || (us == WHITE && (pawnAttacks & bk)))
    result = INVALID;

  // White promotes without the new queen being lost.
  else if (us == WHITE && rank_of(psq) == RANK_7 && wk != queening &&
           (distance(bk, queening) > 1 || (wkAttacks & queening)))
    result = WIN;

  // Black is stalemated or takes the undefended pawn.
  else if (us == BLACK && (!(bkAttacks & ~(wkAttacks | pawnAttacks)) || (bkAttacks & psq & ~wkAttacks)))
    result = DRAW;

  else
    result = UNKNOWN;
}

Result KPKPosition::classify(const std::vector<KPKPosition>& db) {
  const Color them = ~us;
  const Result good = us == WHITE ? WIN : DRAW;
  const Result bad = us == WHITE ? DRAW : WIN;
  Result r = INVALID;

  for (Bitboard b = StepAttacksBB[make_piece(us, KING)][ksq[us]]; b;)
    r |= us == WHITE ? db[index(them, ksq[BLACK], pop_lsb(&b), psq)].result
                     : db[index(them, pop_lsb(&b), ksq[WHITE], psq)].result;

  if (us == WHITE) {
    if (rank_of(psq) < RANK_7) r |= db[index(them, ksq[BLACK], ksq[WHITE], psq + DELTA_N)].result;

    const Square pushed = psq + DELTA_N;
    if (rank_of(psq) == RANK_2 && pushed != ksq[WHITE] && pushed != ksq[BLACK])
      r |= db[index(them, ksq[BLACK], ksq[WHITE], pushed + DELTA_N)].result;
  }

  return result = (r & good) ? good : (r & UNKNOWN) ? UNKNOWN : bad;
}

}  // namespace

namespace Bitbases {

void init() {
  std::vector<KPKPosition> db;
  db.reserve(MAX_INDEX);
  for (unsigned idx = 0; idx < MAX_INDEX; ++idx) db.emplace_back(idx);

  for (bool repeat = true; repeat;) {
    repeat = false;
    for (unsigned idx = 0; idx < MAX_INDEX; ++idx)
      if (db[idx].result == UNKNOWN) repeat |= db[idx].classify(db) != UNKNOWN;
  }

  for (std::uint32_t& w : KPKBitbase) w = 0;
  for (unsigned idx = 0; idx < MAX_INDEX; ++idx)
    if (db[idx].result == WIN) KPKBitbase[idx / 32] |= 1u << (idx & 0x1F);
}

bool probe(Square wksq, Square wpsq, Square bksq, Color us) {
  const unsigned idx = index(us, bksq, wksq, wpsq);
  return KPKBitbase[idx / 32] & (1u << (idx & 0x1F));
}

}  // namespace Bitbases
