// Probing: a position becomes a table index (colours and squares normalised the
// way the table was built, pieces ordered and grouped as the table lists them),
// the stored value is decompressed and interpreted. Captures (and, for DTZ, pawn
// moves) are resolved by a small search, since tables do not store positions
// whose best move zeroes the 50-move counter, nor en-passant rights.
#include "tablebases/tbprobe.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "board/movegen.h"
#include "board/position.h"
#include "tablebases/tbencode.h"
#include "tablebases/tbregistry.h"

namespace Tablebases {

int Cardinality = 0;
int ProbeDepth = 0;
bool UseRule50 = true;
bool RootInTB = false;
Value Score = VALUE_ZERO;

namespace {

// The value map used for each expected result, indexed by wdl + 2.
constexpr int WDLMap[] = {1, 3, 0, 2, 0};

constexpr Bitboard BackRanks = 0xFF000000000000FFULL;

// -1, 0 or 1 as v is negative, zero or positive.
inline int sign_of(int v) { return (v > 0) - (v < 0); }

// Orders pawn squares by their place in the pawn index map.
bool pawns_comp(int a, int b) { return MapPawns[a] < MapPawns[b]; }

// Sorts the few squares of [first, last) by less (an insertion sort).
template <typename Less> void sort_squares(int* first, int* last, Less less) {
  for (int* i = first; i < last; ++i)
    for (int* j = i; j > first && less(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
}

// Square s reflected in the a1-h8 diagonal.
inline int transpose(int s) { return ((s >> 3) | (s << 3)) & 63; }

// Index of the leading group of a table without pawns (squares already normalised).
std::uint64_t leading_pieces_index(const TBEntry& e, const int* sq) {
  if (!e.hasUniquePieces) return MapKK[MapA1D1D4[sq[0]]][sq[1]];
  int s0 = sq[0], s1 = sq[1], s2 = sq[2];
  int adjust1 = s1 > s0, adjust2 = (s2 > s0) + (s2 > s1);
  if (!on_diagonal(s0)) return (MapA1D1D4[s0] * 63 + (s1 - adjust1)) * 62 + s2 - adjust2;
  if (!on_diagonal(s1)) return (378 + (s0 >> 3) * 28 + MapB1H1H7[s1]) * 62 + s2 - adjust2;
  if (!on_diagonal(s2)) return 30380 + (s0 >> 3) * 196 + ((s1 >> 3) - adjust1) * 28 + MapB1H1H7[s2];
  return 31164 + (s0 >> 3) * 42 + ((s1 >> 3) - adjust1) * 6 + (s2 >> 3) - adjust2;
}

// Looks pos up in its WDL or DTZ table; wdl is the expected result (DTZ only).
template <typename E> int probe_table(const Position& pos, ProbeState* result, WDLScore wdl = WDLDraw) {
  constexpr bool IsDTZ = E::Type == DTZ;
  if (popcount(pos.pieces()) == 2) return 0;  // two bare kings: a draw

  E* e = EntryTable.get<E>(pos.material_key());
  if (!e || !init(*e) || popcount(pos.pieces()) != e->pieceCount || (pos.pieces(PAWN) & BackRanks)) {
    *result = ProbeFailed;
    return 0;
  }

  const bool flip = (e->symmetric() && pos.side_to_move() == BLACK) || pos.material_key() != e->key;
  const int colourFlip = flip ? 8 : 0, squareFlip = flip ? 56 : 0;
  const int stm = pos.side_to_move() ^ flip;

  int squares[6] = {}, pieces[6] = {}, size = 0, leadPawns = 0, tbFile = 0;
  Bitboard rest = pos.pieces();
  if (e->hasPawns) {
    Color leadColour = Color((e->sub(0, 0).pieces[0] ^ colourFlip) >> 3);
    Bitboard b = pos.pieces(leadColour, PAWN);
    rest ^= b;
    while (b) {
      squares[size] = int(pop_lsb(&b)) ^ squareFlip;
      pieces[size++] = make_piece(leadColour, PAWN) ^ colourFlip;
    }
    leadPawns = size;
    std::swap(squares[0], *std::max_element(squares, squares + leadPawns, pawns_comp));
    tbFile = squares[0] & 7;
    if (tbFile > FILE_D) tbFile = 7 - tbFile;
  }

  PairsData* d = &e->sub(stm, tbFile);
  if (IsDTZ && (d->flags & STM) != stm && !(e->symmetric() && !e->hasPawns)) {
    *result = ProbedOpponentSide;
    return 0;
  }

  while (rest) {
    Square s = pop_lsb(&rest);
    squares[size] = int(s) ^ squareFlip;
    pieces[size++] = pos.piece_on(s) ^ colourFlip;
  }

  for (int i = leadPawns; i < size; ++i) {
    int j = i;
    while (j < size && pieces[j] != d->pieces[i]) ++j;
    if (j == size) {
      *result = ProbeFailed;
      return 0;
    }
    std::swap(pieces[i], pieces[j]);
    std::swap(squares[i], squares[j]);
  }

  if ((squares[0] & 7) > FILE_D)
    for (int i = 0; i < size; ++i) squares[i] ^= 7;

  std::uint64_t idx;
  if (e->hasPawns) {
    idx = LeadPawnIdx[leadPawns][squares[0]];
    sort_squares(squares + 1, squares + leadPawns, pawns_comp);
    for (int i = 1; i < leadPawns; ++i) idx += Binomial[i][MapPawns[squares[i]]];
  } else {
    if ((squares[0] >> 3) > RANK_4)
      for (int i = 0; i < size; ++i) squares[i] ^= 56;
    for (int i = 0; i < d->groupLen[0]; ++i) {
      if (on_diagonal(squares[i])) continue;
      if (above_diagonal(squares[i]))
        for (int j = i; j < size; ++j) squares[j] = transpose(squares[j]);
      break;
    }
    idx = leading_pieces_index(*e, squares);
  }

  idx *= d->groupIdx[0];
  int* groupSq = squares + d->groupLen[0];
  bool remainingPawns = e->hasPawns && e->pawnCount[1];
  for (int g = 1; d->groupLen[g]; ++g) {
    sort_squares(groupSq, groupSq + d->groupLen[g], [](int a, int b) { return a < b; });
    std::uint64_t n = 0;
    for (int i = 0; i < d->groupLen[g]; ++i) {
      int below = int(std::count_if(squares, groupSq, [&](int s) { return s < groupSq[i]; }));
      n += Binomial[i + 1][groupSq[i] - below - 8 * remainingPawns];
    }
    remainingPawns = false;
    idx += n * d->groupIdx[g];
    groupSq += d->groupLen[g];
  }

  int v = decompress_pairs(d, idx);
  if (v < 0 || (!IsDTZ && v > 4)) {
    report_damaged(*e);
    *result = ProbeFailed;
    return 0;
  }
  if constexpr (!IsDTZ)
    return v - 2;
  else {
    if (d->flags & Mapped) {
      int m = e->mapIdx[tbFile][WDLMap[wdl + 2]];
      if (m == 0 || v >= e->valueMap[m - 1]) {
        report_damaged(*e);
        *result = ProbeFailed;
        return 0;
      }
      v = e->valueMap[m + v];
    }
    if ((wdl == WDLWin && !(d->flags & WinPlies)) || (wdl == WDLLoss && !(d->flags & LossPlies)) ||
        wdl == WDLCursedWin || wdl == WDLCursedLoss)
      v *= 2;
    return v + 1;
  }
}

// True when the capture generator alone yields every capture of pos: not in
// check (evasions have their own generator) and no pawn about to promote
// (capturing underpromotions come with the quiet moves).
bool captures_suffice(const Position& pos) {
  const Bitboard rank7 = pos.side_to_move() == WHITE ? Rank7BB : Rank2BB;
  return !pos.checkers() && !(pos.pieces(pos.side_to_move(), PAWN) & rank7);
}

// WDL of pos with captures (and, with CheckZeroingMoves, pawn moves) searched,
// so that positions whose best move zeroes the counter are resolved.
template <bool CheckZeroingMoves> WDLScore search(Position& pos, ProbeState* result) {
  WDLScore best = WDLLoss;
  StateInfo st;
  ExtMove moves[MAX_MOVES];
  // Most positions have no capture: then the legal moves need not be generated.
  const bool capturesOnly = !CheckZeroingMoves && captures_suffice(pos);
  const ExtMove* end = capturesOnly ? generate<CAPTURES>(pos, moves) : generate<LEGAL>(pos, moves);
  std::size_t tried = 0;

  for (const ExtMove* em = moves; em < end; ++em) {
    Move m = em->move;
    if (!pos.capture(m) && (!CheckZeroingMoves || type_of(pos.moved_piece(m)) != PAWN)) continue;
    if (capturesOnly && !pos.legal(m)) continue;
    ++tried;
    pos.do_move(m, st, pos.gives_check(m));
    WDLScore v = WDLScore(-search<false>(pos, result));
    pos.undo_move(m);
    if (*result == ProbeFailed) return WDLDraw;
    if (v > best) {
      best = v;
      if (v >= WDLWin) {
        *result = BestMoveZeroesDTZ;
        return v;
      }
    }
  }

  const std::size_t legal = !tried ? 0 : capturesOnly ? MoveList<LEGAL>(pos).size() : std::size_t(end - moves);
  if (tried && tried == legal) {
    *result = BestMoveZeroesDTZ;
    return best;
  }

  WDLScore v = WDLScore(probe_table<WDLEntry>(pos, result));
  if (*result == ProbeFailed) return WDLDraw;
  if (best >= v) {
    *result = best > WDLDraw ? BestMoveZeroesDTZ : ProbeSuccess;
    return best;
  }
  *result = ProbeSuccess;
  return v;
}

}  // namespace

// Win/draw/loss of pos for the side to move.
WDLScore probe_wdl(Position& pos, ProbeState* result) {
  *result = ProbeSuccess;
  return search<false>(pos, result);
}

// Distance to the next zeroing move under best play, signed for the side to move.
int probe_dtz(Position& pos, ProbeState* result) {
  *result = ProbeSuccess;
  WDLScore wdl = search<true>(pos, result);
  if (*result == ProbeFailed || wdl == WDLDraw) return 0;
  if (*result == BestMoveZeroesDTZ) return zeroing_distance(wdl);

  int dtz = probe_table<DTZEntry>(pos, result, wdl);
  if (*result == ProbeFailed) return 0;
  if (*result != ProbedOpponentSide)
    return (dtz + 100 * (wdl == WDLCursedWin || wdl == WDLCursedLoss)) * sign_of(wdl);

  // The table stores the other side to move: look one ply ahead.
  int minDTZ = 0xFFFF;
  StateInfo st;
  for (const ExtMove& em : MoveList<LEGAL>(pos)) {
    Move m = em.move;
    bool zeroing = pos.capture(m) || type_of(pos.moved_piece(m)) == PAWN;
    pos.do_move(m, st, pos.gives_check(m));
    int v = zeroing ? -zeroing_distance(search<false>(pos, result)) : -probe_dtz(pos, result);
    pos.undo_move(m);
    if (*result == ProbeFailed) return 0;
    if (!zeroing) v += sign_of(v);
    if (v < minDTZ && sign_of(v) == sign_of(wdl)) minDTZ = v;
  }
  return minDTZ == 0xFFFF ? -1 : minDTZ;
}

std::string diagram_lines(const Position& pos) {
  if (MaxCardinality < popcount(pos.pieces()) || pos.can_castle(ANY_CASTLING)) return "";
  StateInfo st;
  Position p;
  p.set(pos.fen(), pos.is_chess960(), &st, pos.this_thread());
  ProbeState s1, s2;
  const int wdl = probe_wdl(p, &s1);
  const int dtz = probe_dtz(p, &s2);
  std::ostringstream os;
  os << "\nTablebases WDL: " << std::setw(4) << wdl_text(wdl) << " (" << state_text(s1) << ")"
     << "\nTablebases DTZ: " << std::setw(4) << dtz << " (" << state_text(s2) << ")";
  return os.str();
}

// Text of a win/draw/loss value for the board diagram.
const char* wdl_text(int wdl) {
  static const char* const Text[] = {"Loss", "Cursed loss", "Draw", "Cursed win", "Win"};
  return wdl >= WDLLoss && wdl <= WDLWin ? Text[wdl + 2] : "None";
}

// Text of a probe state for the board diagram.
const char* state_text(int state) {
  static const char* const Text[] = {"Probed opponent side", "Failed", "Success", "Best move zeroes DTZ"};
  return state >= ProbedOpponentSide && state <= BestMoveZeroesDTZ ? Text[state + 1] : "None";
}

}  // namespace Tablebases
