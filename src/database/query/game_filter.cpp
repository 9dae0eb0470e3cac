// Game filter: ply windows from the facts. Plies count positions (0: the start position).
// A pawn stands on its start square exactly before its leaving ply; without a promotion
// no piece count rises, so the plies at which a kind's count falls give its count at
// every ply. The tests are made ready once per query (finish_facts), so that each game
// costs a few table look-ups.
#include "database/query/game_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "board/bitboard.h"

namespace Trovik::Querying {

namespace {

constexpr int NEVER = 1 << 30;

// The kind of a piece (the facts' order: white pawn .. queen, then black's), or -1.
int kind_of(PieceType pt, Color c) {
  return pt >= PAWN && pt <= QUEEN ? int(pt) - int(PAWN) + 5 * int(c) : -1;
}

int have_of(int kind) { return Indexing::KindCount[kind % 5]; }

// The slot of the drop at which kind k has lost j pieces (1 <= j <= what it has).
std::uint8_t slot_of(int k, int j) {
  return std::uint8_t(Indexing::KindSlot[k % 5] + 15 * (k / 5) + j - 1);
}

// The start square of the pawn of bit i.
Square pawn_home(int i) { return Square(i < 8 ? SQ_A2 + i : SQ_A7 + i - 8); }

// A drop's ply as the end of a window: a late one may never have come.
int end_at(std::uint8_t ply) { return ply == Indexing::LATE_PLY ? NEVER : ply; }

// The bytes of the facts that the windows read lie one after another: the pawns' leaving
// plies, the drops, the final counts (and other fields after them, which the masks pass
// over). The tests read them 16 bytes at a time.
static_assert(offsetof(Indexing::GameFacts, drops) ==
                  offsetof(Indexing::GameFacts, pawnLeaves) + 16,
              "facts bytes");
static_assert(offsetof(Indexing::GameFacts, finalCount) ==
                  offsetof(Indexing::GameFacts, drops) + 30,
              "facts bytes");
static_assert(sizeof(Indexing::GameFacts) >= offsetof(Indexing::GameFacts, finalCount) + 16,
              "facts bytes");

const std::uint8_t* facts_bytes(const Indexing::GameFacts& f, std::size_t offset) {
  return reinterpret_cast<const std::uint8_t*>(&f) + offset;
}

#ifdef __SSE2__
__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
int lowest_byte(__m128i v) { return _mm_cvtsi128_si32(v) & 0xFF; }
#endif

// The smallest of a[i] | mask[i] for i < n (16 or 32); with Largest, the largest of
// a[i] & mask[i].
template <bool Largest> std::uint8_t reduced(const std::uint8_t* a, const std::uint8_t* mask, int n) {
#ifdef __SSE2__
  auto masked = [](__m128i x, __m128i m) { return Largest ? _mm_and_si128(x, m) : _mm_or_si128(x, m); };
  auto pick = [](__m128i x, __m128i y) { return Largest ? _mm_max_epu8(x, y) : _mm_min_epu8(x, y); };
  __m128i v = masked(load(a), load(mask));
  if (n > 16)
    v = pick(v, masked(load(a + 16), load(mask + 16)));
  v = pick(v, _mm_srli_si128(v, 8));
  v = pick(v, _mm_srli_si128(v, 4));
  v = pick(v, _mm_srli_si128(v, 2));
  return std::uint8_t(lowest_byte(pick(v, _mm_srli_si128(v, 1))));
#else
  std::uint8_t m = Largest ? 0 : 255;
  for (int i = 0; i < n; ++i)
    m = Largest ? std::max<std::uint8_t>(m, a[i] & mask[i]) : std::min<std::uint8_t>(m, a[i] | mask[i]);
  return m;
#endif
}

std::uint8_t min_filled(const std::uint8_t* a, const std::uint8_t* fill, int n) {
  return reduced<false>(a, fill, n);
}

std::uint8_t max_kept(const std::uint8_t* a, const std::uint8_t* keep, int n) {
  return reduced<true>(a, keep, n);
}

// True when some piece of the partial position stands on a square that its kind never
// visited in the game.
bool missed_squares(const SubFenTest& s, const Indexing::GameFacts& f) {
#ifdef __SSE2__
  const auto* shown = reinterpret_cast<const std::uint8_t*>(s.squares);
  const auto* visited = reinterpret_cast<const std::uint8_t*>(f.visited);
  __m128i missed = _mm_setzero_si128();
  for (int i = 0; i < 96; i += 16)
    missed = _mm_or_si128(missed, _mm_andnot_si128(load(visited + i), load(shown + i)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(missed, _mm_setzero_si128())) != 0xFFFF;
#else
  Bitboard missed = 0;
  for (int k = 0; k < 12; ++k)
    missed |= s.squares[k] & ~f.visited[k];
  return missed != 0;
#endif
}

// True when a[i] > most[i] for some i < 16.
bool any_above(const std::uint8_t* a, const std::uint8_t* most) {
#ifdef __SSE2__
  const __m128i over = _mm_subs_epu8(load(a), load(most));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xFFFF;
#else
  for (int i = 0; i < 16; ++i)
    if (a[i] > most[i])
      return true;
  return false;
#endif
}

// The plies [lo, hi) at which condition c can hold in the game; false when none. The
// bounds only narrow the window, so the test ends as soon as it is empty.
bool window(const FactTest& t, const Indexing::GameFacts& f, int& lo, int& hi) {
  if (t.never || (t.results && !(t.results >> f.result & 1)))
    return false;
  const int n = f.plies;
  lo = t.lastPly ? n : 0;
  hi = t.moveNeeded ? n : n + 1;
  const std::uint8_t* drops = facts_bytes(f, offsetof(Indexing::GameFacts, drops));
  if (t.material && !f.promoted) {
    if (t.materialOverfull || any_above(f.finalCount, t.finalMost))
      return false;
    lo = std::max<int>(lo, max_kept(drops, t.dropKeep, 32));
    hi = std::min(hi, end_at(min_filled(drops, t.dropFill, 32)));
    if (lo >= hi)
      return false;
  }
  if (!t.subFens.empty()) {
    int any = NEVER, most = 0;  // the hull of the windows of the partial positions
    for (const SubFenTest& s : t.subFens) {
      if ((!f.promoted && s.overfull) || missed_squares(s, f))
        continue;
      const int left = max_kept(f.pawnLeaves, s.leftKeep, 16);
      std::uint8_t home = min_filled(f.pawnLeaves, s.homeFill, 16);
      if (!f.promoted)
        home = std::min(home, min_filled(drops, s.endFill, 32));
      const int h = end_at(home);
      if (left < h)
        any = std::min(any, left), most = std::max(most, h);
    }
    lo = std::max(lo, any);
    hi = std::min(hi, most);
  }
  return lo < hi;
}

}  // namespace

void add_sub_fen_facts(FactTest& t, const SubFen& s) {
  Bitboard pawns = 0;
  SubFenTest test;
  for (const auto& typed : s.pieces) {
    if (typed.first == PAWN)
      pawns |= typed.second;
    for (Color c : {WHITE, BLACK}) {
      const Bitboard own = typed.second & (c == WHITE ? s.white : s.black);
      const int k = kind_of(PieceType(typed.first), c);
      if (k >= 0)
        test.least[k] = std::uint8_t(std::min(popcount(own), 255));
      if (typed.first >= PAWN && typed.first <= KING)
        test.squares[6 * c + typed.first - PAWN] |= own;
    }
  }
  for (int i = 0; i < 16; ++i) {
    const Bitboard sq = SquareBB[pawn_home(i)];
    const Bitboard own = i < 8 ? s.white : s.black;
    if (sq & pawns & own)
      test.home |= std::uint16_t(1 << i);
    else if (sq & (s.white | s.black))
      test.left |= std::uint16_t(1 << i);
  }
  t.subFens.push_back(test);
}

void add_material_facts(FactTest& t, const std::string& code) {
  int count[10] = {};
  bool black = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    black |= i > 0 && code[i] == 'K';
    const char* p = std::strchr("PNBRQ", code[i]);
    if (p && code[i])
      ++count[int(p - "PNBRQ") + 5 * black];
  }
  if (!t.material)
    std::fill(std::begin(t.countLow), std::end(t.countLow), std::uint8_t(255));
  t.material = true;
  for (int k = 0; k < 10; ++k) {
    t.countLow[k] = std::uint8_t(std::min<int>(t.countLow[k], count[k]));
    t.countHigh[k] = std::uint8_t(std::max<int>(t.countHigh[k], count[k]));
  }
}

void finish_facts(Condition& c, const std::vector<SubFen>& subFens) {
  FactTest& t = c.facts;
  for (Format::GameResult r : c.results)
    t.results |= 1u << r;
  for (int rule : c.rules) {
    t.never |= rule == RULE_NONE;
    t.lastPly |= rule == RULE_RESULT_TYPE;
    t.moveNeeded |= rule == RULE_MOVE || rule == RULE_QUIET || rule == RULE_CAPTURED ||
                    rule == RULE_MOVED;  // a move is played from the position
  }
  // When every material code gives a side as many pawns as a partial position shows,
  // that side's other start squares were left.
  for (std::size_t k = 0; t.material && k < subFens.size() && k < t.subFens.size(); ++k) {
    const SubFen& s = subFens[k];
    Bitboard pawns = 0;
    for (const auto& typed : s.pieces)
      if (typed.first == PAWN)
        pawns |= typed.second;
    for (int side = 0; side < 2; ++side) {
      const Bitboard own = pawns & (side ? s.black : s.white);
      const int kind = 5 * side;
      if (t.countLow[kind] != t.countHigh[kind] || t.countLow[kind] != popcount(own))
        continue;
      for (int i = 8 * side; i < 8 * side + 8; ++i)
        if (!(own & SquareBB[pawn_home(i)]))
          t.subFens[k].left |= std::uint16_t(1 << i);
    }
  }
  for (SubFenTest& s : t.subFens) {
    for (int i = 0; i < 16; ++i) {
      s.homeFill[i] = s.home >> i & 1 ? 0 : Indexing::LATE_PLY;
      s.leftKeep[i] = s.left >> i & 1 ? Indexing::LATE_PLY : 0;
    }
    // Its pieces of a kind stand only before the drop that leaves fewer of them.
    std::fill(std::begin(s.endFill), std::end(s.endFill), Indexing::LATE_PLY);
    for (int k = 0; k < 10; ++k)
      if (s.least[k] > have_of(k))
        s.overfull = true;
      else if (s.least[k])
        s.endFill[slot_of(k, have_of(k) - s.least[k] + 1)] = 0;
  }
  // The window of the material codes starts at the drop that brings a kind down to the
  // most pieces any code allows it and ends at the drop below the fewest.
  std::fill(std::begin(t.dropFill), std::end(t.dropFill), Indexing::LATE_PLY);
  std::fill(std::begin(t.finalMost), std::end(t.finalMost), Indexing::LATE_PLY);
  for (int k = 0; t.material && k < 10; ++k) {
    const int have = have_of(k), low = t.countLow[k], high = std::min<int>(t.countHigh[k], have);
    if (low > have) {
      t.materialOverfull = true;
      continue;
    }
    t.finalMost[k] = std::uint8_t(high);
    if (high < have)
      t.dropKeep[slot_of(k, have - high)] = Indexing::LATE_PLY;
    if (low > 0)
      t.dropFill[slot_of(k, have - low + 1)] = 0;
  }
}

bool game_can_match(const std::vector<Condition>& conditions, const Indexing::GameFacts& f,
                    std::uint64_t& start, std::uint64_t& stop) {
  int ply = -1, lo = 0, hi = 0, first = 0;
  for (const Condition& c : conditions) {
    if (!window(c.facts, f, lo, hi))
      return false;
    ply = std::max(lo, ply + 1);  // the earliest ply this condition can match at
    if (ply >= hi)
      return false;
    if (&c == &conditions.front())
      first = ply;
  }
  start = std::uint64_t(first);
  stop = std::uint64_t(hi);
  return true;
}

}  // namespace Trovik::Querying
