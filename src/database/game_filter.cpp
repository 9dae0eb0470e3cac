// Game filter: ply windows from the facts. Plies count positions (0: the start position).
// A pawn stands on its start square exactly before its leaving ply; without a promotion
// no piece count rises, so the plies at which a kind's count falls give its count at
// every ply. The tests are made ready once per query (finish_facts), so that each game
// costs a few table look-ups.
#include "database/game_filter.h"

#include <algorithm>
#include <cstring>

#include "board/bitboard.h"

namespace Trovik {

namespace {

constexpr int NEVER = 1 << 30;

// The kind of a piece (the facts' order: white pawn .. queen, then black's), or -1.
int kind_of(PieceType pt, Color c) {
  return pt >= PAWN && pt <= QUEEN ? int(pt) - int(PAWN) + 5 * int(c) : -1;
}

int have_of(int kind) { return KindCount[kind % 5]; }

// The slot of the drop at which kind k has lost j pieces (1 <= j <= what it has).
std::uint8_t slot_of(int k, int j) { return std::uint8_t(KindSlot[k % 5] + 15 * (k / 5) + j - 1); }

// The start square of the pawn of bit i.
Square pawn_home(int i) { return Square(i < 8 ? SQ_A2 + i : SQ_A7 + i - 8); }

// A drop's ply as the end of a window: a late one may never have come.
int end_at(std::uint8_t ply) { return ply == LATE_PLY ? NEVER : ply; }

// The plies [lo, hi) at which condition c can hold in the game; false when none.
bool window(const FactTest& t, const GameFacts& f, int& lo, int& hi) {
  if (t.never || (t.results && !(t.results >> f.result & 1)))
    return false;
  const int n = f.plies;
  lo = t.lastPly ? n : 0;
  hi = t.moveNeeded ? n : n + 1;
  if (!t.subFens.empty()) {
    int any = NEVER, most = 0;  // the hull of the windows of the partial positions
    for (const SubFenTest& s : t.subFens) {
      Bitboard missed = 0;  // squares the pieces it shows never stood on
      for (int k = 0; k < 12; ++k)
        missed |= s.squares[k] & ~f.visited[k];
      if (missed)
        continue;
      std::uint8_t home = LATE_PLY, left = 0;
      for (int i = 0; i < 16; ++i) {
        home = std::min<std::uint8_t>(home, f.pawnLeaves[i] | s.homeFill[i]);
        left = std::max<std::uint8_t>(left, f.pawnLeaves[i] & s.leftKeep[i]);
      }
      int h = end_at(home);
      if (!f.promoted) {
        if (s.overfull)
          continue;
        for (std::uint8_t slot : s.endSlots)
          h = std::min(h, end_at(f.drops[slot]));
      }
      if (left < h)
        any = std::min<int>(any, left), most = std::max(most, h);
    }
    lo = std::max(lo, any);
    hi = std::min(hi, most);
  }
  if (t.material && !f.promoted) {
    if (t.materialOverfull)
      return false;
    for (const KindBound& b : t.bounds) {
      if (f.finalCount[b.kind] > b.most)
        return false;
      if (b.loSlot != NO_SLOT)
        lo = std::max<int>(lo, f.drops[b.loSlot]);
      if (b.hiSlot != NO_SLOT)
        hi = std::min(hi, end_at(f.drops[b.hiSlot]));
    }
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
  for (GameResult r : c.results)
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
      s.homeFill[i] = s.home >> i & 1 ? 0 : LATE_PLY;
      s.leftKeep[i] = s.left >> i & 1 ? LATE_PLY : 0;
    }
    for (int k = 0; k < 10; ++k)
      if (s.least[k] > have_of(k))
        s.overfull = true;
      else if (s.least[k])
        s.endSlots.push_back(slot_of(k, have_of(k) - s.least[k] + 1));
  }
  for (int k = 0; t.material && k < 10; ++k) {
    const int have = have_of(k), low = t.countLow[k], high = std::min<int>(t.countHigh[k], have);
    if (low > have) {
      t.materialOverfull = true;
      continue;
    }
    KindBound b;
    b.kind = std::uint8_t(k);
    b.most = std::uint8_t(high);
    b.loSlot = high < have ? slot_of(k, have - high) : NO_SLOT;
    b.hiSlot = low > 0 ? slot_of(k, have - low + 1) : NO_SLOT;
    if (high < have || low > 0)
      t.bounds.push_back(b);
  }
}

bool game_can_match(const std::vector<Condition>& conditions, const GameFacts& f,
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

}  // namespace Trovik
