// Game filter: ply windows from the facts. Plies count positions (0: the start position).
// A pawn stands on its start square exactly before its leaving ply; the men on the board
// only fall, at the capture plies; without a promotion no piece count rises, so no count
// falls below its final one.
#include "database/game_filter.h"

#include <algorithm>

#include "board/bitboard.h"

namespace Trovik {

namespace {

constexpr int NEVER = 1 << 30;

// The piece kinds of the facts' counts: white pawn .. queen, then black's.
int kind_of(char letter, bool black) {
  const char* const Kinds = "PNBRQ";
  for (int k = 0; k < 5; ++k)
    if (Kinds[k] == letter)
      return k + 5 * black;
  return -1;
}

// The start square of the pawn of bit i.
Square pawn_home(int i) { return Square(i < 8 ? SQ_A2 + i : SQ_A7 + i - 8); }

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
  if (!t.pawns.empty()) {
    int any = NEVER, most = 0;  // the hull of the windows of the partial positions
    for (const PawnTest& p : t.pawns) {
      int l = 0, h = NEVER;
      for (unsigned b = p.left; b; b &= b - 1)
        l = std::max(l, int(f.pawnLeaves[__builtin_ctz(b)]));
      for (unsigned b = p.home; b; b &= b - 1) {
        const int v = f.pawnLeaves[__builtin_ctz(b)];
        h = std::min(h, v == LATE_PLY ? NEVER : v);
      }
      if (l < h)
        any = std::min(any, l), most = std::max(most, h);
    }
    lo = std::max(lo, any);
    hi = std::min(hi, most);
  }
  if (t.material) {
    if (!f.promoted)
      for (int k = 0; k < 10; ++k)
        if (f.finalCount[k] > t.mostCount[k])
          return false;
    // From the capture that leaves at most mostMen men to the one below fewestMen.
    const int down = 32 - t.mostMen, below = 33 - t.fewestMen;
    if (down > 0)
      lo = std::max(lo, int(f.captures[std::min(down, 8) - 1]));
    if (below <= 8 && f.captures[below - 1] != LATE_PLY)
      hi = std::min(hi, int(f.captures[below - 1]));
  }
  return lo < hi;
}

}  // namespace

void add_sub_fen_facts(FactTest& t, const SubFen& s) {
  Bitboard pawns = 0;
  for (const auto& typed : s.pieces)
    if (typed.first == PAWN)
      pawns |= typed.second;
  PawnTest p;
  for (int i = 0; i < 16; ++i) {
    const Bitboard sq = SquareBB[pawn_home(i)];
    const Bitboard own = i < 8 ? s.white : s.black;
    if (sq & pawns & own)
      p.home |= std::uint16_t(1 << i);
    if ((sq & (s.white | s.black)) && !(sq & pawns & own))
      p.left |= std::uint16_t(1 << i);
  }
  t.pawns.push_back(p);
}

void add_material_facts(FactTest& t, const std::string& code) {
  std::uint8_t count[10] = {};
  int men = 0, pawns[2] = {0, 0};
  bool black = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    black |= i > 0 && code[i] == 'K';
    const int k = kind_of(code[i], black);
    ++men;
    if (k >= 0)
      ++count[k];
    if (code[i] == 'P')
      ++pawns[black];
  }
  t.material = true;
  for (int k = 0; k < 10; ++k)
    t.mostCount[k] = std::max(t.mostCount[k], count[k]);
  t.fewestMen = std::min(t.fewestMen, men);
  t.mostMen = std::max(t.mostMen, men);
  for (int side = 0; side < 2; ++side) {
    t.pawnsLow[side] = std::min(t.pawnsLow[side], pawns[side]);
    t.pawnsHigh[side] = std::max(t.pawnsHigh[side], pawns[side]);
  }
}

void finish_facts(FactTest& t, const std::vector<SubFen>& subFens) {
  if (!t.material)
    return;
  for (std::size_t k = 0; k < subFens.size() && k < t.pawns.size(); ++k) {
    const SubFen& s = subFens[k];
    Bitboard pawns = 0;
    for (const auto& typed : s.pieces)
      if (typed.first == PAWN)
        pawns |= typed.second;
    for (int side = 0; side < 2; ++side) {
      const Bitboard own = pawns & (side ? s.black : s.white);
      if (t.pawnsLow[side] != t.pawnsHigh[side] || t.pawnsLow[side] != popcount(own))
        continue;
      for (int i = 8 * side; i < 8 * side + 8; ++i)
        if (!(own & SquareBB[pawn_home(i)]))
          t.pawns[k].left |= std::uint16_t(1 << i);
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
