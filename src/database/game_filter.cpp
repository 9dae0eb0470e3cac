// Game filter: ply windows from the facts. Plies count positions (0: the start position).
// A pawn stands on its start square exactly before its leaving ply; without a promotion
// no piece count rises, so the plies at which a kind's count falls give its count at
// every ply.
#include "database/game_filter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "board/bitboard.h"

namespace Trovik {

namespace {

constexpr int NEVER = 1 << 30;

// The kind of a piece (the facts' order: white pawn .. queen, then black's), or -1.
int kind_of(PieceType pt, Color c) {
  return pt >= PAWN && pt <= QUEEN ? int(pt) - int(PAWN) + 5 * int(c) : -1;
}

// The start square of the pawn of bit i.
Square pawn_home(int i) { return Square(i < 8 ? SQ_A2 + i : SQ_A7 + i - 8); }

// The first ply at which kind k has lost j pieces (0 for none; NEVER for more than it
// has). As a lower bound a late drop reads as its stored ply, as an upper bound as never.
int lost_from(const GameFacts& f, int k, int j, bool upper) {
  if (j <= 0)
    return 0;
  if (j > KindCount[k % 5])
    return NEVER;
  const int v = f.drops[KindSlot[k % 5] + 15 * (k / 5) + j - 1];
  return upper && v == LATE_PLY ? NEVER : v;
}

// The plies [lo, hi) at which condition c can hold in the game; false when none.
bool window(const Condition& c, const GameFacts& f, int& lo, int& hi) {
  const int n = f.plies;
  lo = 0, hi = n + 1;
  if (!c.results.empty() &&
      std::find(c.results.begin(), c.results.end(), GameResult(f.result)) == c.results.end())
    return false;
  for (int rule : c.rules)
    switch (rule) {
      case RULE_NONE: return false;
      case RULE_RESULT_TYPE: lo = n; break;
      case RULE_MOVE: case RULE_QUIET: case RULE_CAPTURED: case RULE_MOVED:
        hi = std::min(hi, n);  // a move is played from the position
        break;
      default: break;
    }
  const FactTest& t = c.facts;
  if (!t.subFens.empty()) {
    int any = NEVER, most = 0;  // the hull of the windows of the partial positions
    for (const SubFenTest& s : t.subFens) {
      int l = 0, h = NEVER;
      for (unsigned b = s.left; b; b &= b - 1)
        l = std::max(l, int(f.pawnLeaves[__builtin_ctz(b)]));
      for (unsigned b = s.home; b; b &= b - 1) {
        const int v = f.pawnLeaves[__builtin_ctz(b)];
        h = std::min(h, v == LATE_PLY ? NEVER : v);
      }
      // The pieces it shows are on the board only until the kind falls below them.
      for (int k = 0; k < 10 && !f.promoted; ++k)
        if (s.least[k])
          h = std::min(h, lost_from(f, k, KindCount[k % 5] - s.least[k] + 1, true));
      if (l < h)
        any = std::min(any, l), most = std::max(most, h);
    }
    lo = std::max(lo, any);
    hi = std::min(hi, most);
  }
  if (t.material && !f.promoted)
    for (int k = 0; k < 10; ++k) {
      const int have = KindCount[k % 5];
      if (f.finalCount[k] > t.countHigh[k] || t.countLow[k] > have)
        return false;
      lo = std::max(lo, lost_from(f, k, have - std::min<int>(t.countHigh[k], have), false));
      hi = std::min(hi, lost_from(f, k, have - t.countLow[k] + 1, true));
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
      const int k = kind_of(PieceType(typed.first), c);
      if (k >= 0)
        test.least[k] = std::uint8_t(
            std::min(popcount(typed.second & (c == WHITE ? s.white : s.black)), 255));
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

void finish_facts(FactTest& t, const std::vector<SubFen>& subFens) {
  if (!t.material)
    return;
  for (std::size_t k = 0; k < subFens.size() && k < t.subFens.size(); ++k) {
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
}

bool game_can_match(const std::vector<Condition>& conditions, const GameFacts& f,
                    std::uint64_t& stop) {
  int ply = -1, lo = 0, hi = 0;
  for (const Condition& c : conditions) {
    if (!window(c, f, lo, hi))
      return false;
    ply = std::max(lo, ply + 1);  // the earliest ply this condition can match at
    if (ply >= hi)
      return false;
  }
  stop = std::uint64_t(hi);
  return true;
}

}  // namespace Trovik
