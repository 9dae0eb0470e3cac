// The opening explorer's tallies and their merge into the list of next moves.
#include "database/explorer.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "board/notation.h"
#include "board/position.h"
#include "database/replay.h"
#include "database/trovik.h"
#include "uci.h"

namespace Trovik {

void Tally::add(GameResult result, std::uint64_t count) {
  games += count;
  if (result == WHITE_WINS)
    whiteWins += count;
  else if (result == DRAWN)
    draws += count;
  else if (result == BLACK_WINS)
    blackWins += count;
}

void Tally::add(const Tally& other) {
  games += other.games;
  whiteWins += other.whiteWins;
  draws += other.draws;
  blackWins += other.blackWins;
}

bool PositionMove::operator==(const PositionMove& o) const {
  return move == o.move && sideToMove == o.sideToMove && castlingRights == o.castlingRights &&
         epSquare == o.epSquare && std::memcmp(byColor, o.byColor, sizeof(byColor)) == 0 &&
         std::memcmp(byType, o.byType, sizeof(byType)) == 0;
}

namespace {

std::uint64_t hash_of(const PositionMove& k) {
  std::uint64_t h = k.move | std::uint64_t(k.sideToMove) << 16 | std::uint64_t(k.castlingRights) << 24 |
                    std::uint64_t(k.epSquare) << 32;
  auto mix = [&h](std::uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  };
  for (Bitboard b : k.byColor)
    mix(b);
  for (Bitboard b : k.byType)
    mix(b);
  return h;
}

// The slot of key in the table (its own or the free one where it belongs).
std::size_t find_slot(const NextMoveTally& t, const PositionMove& key, std::uint64_t hash) {
  const std::size_t mask = t.slots.size() - 1;
  const std::uint64_t part = hash >> 32;
  for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = t.slots[i];
    if (!s || ((s >> 32) == part && t.counts[std::size_t(s & 0xFFFFFFFF) - 1].key == key))
      return i;
  }
}

// Doubles the table (at least 1024 slots), so that at most half of it is in use.
void grow(NextMoveTally& t) {
  std::vector<std::uint64_t> old(std::max<std::size_t>(1024, 2 * t.slots.size()), 0);
  old.swap(t.slots);
  const std::size_t mask = t.slots.size() - 1;
  for (std::uint64_t s : old)
    if (s) {
      std::size_t i = std::size_t(hash_of(t.counts[std::size_t(s & 0xFFFFFFFF) - 1].key)) & mask;
      while (t.slots[i])
        i = (i + 1) & mask;
      t.slots[i] = s;
    }
}
// The SAN of m in the position of the board, or its coordinate text when the position
// cannot be played safely or m is not one of its legal moves.
std::string move_text(const Replay& board, Move m) {
  StateInfo st;
  Position pos;
  pos.set(board.board, board.sideToMove, board.castlingRights, board.epSquare, &st);
  if (UCI::position_fault(pos).empty() && pos.pseudo_legal(m) && pos.legal(m))
    return SAN::move(pos, m);
  return UCI::move(m, false);
}

}  // namespace

void tally_next_move(NextMoveTally& tally, const Replay& board, Move m, GameResult result) {
  PositionMove key{};
  if (m != MOVE_NONE) {
    std::memcpy(key.byColor, board.byColor, sizeof(key.byColor));
    std::memcpy(key.byType, board.byType, sizeof(key.byType));
    key.move = std::uint16_t(m);
    key.sideToMove = std::uint8_t(board.sideToMove);
    key.castlingRights = std::uint8_t(board.castlingRights);
    key.epSquare = std::uint8_t(board.epSquare);
  }
  if (!tally.last || !(tally.counts[tally.last - 1].key == key)) {
    if (2 * (tally.counts.size() + 1) > tally.slots.size())
      grow(tally);
    const std::uint64_t hash = hash_of(key);
    const std::size_t i = find_slot(tally, key, hash);
    if (!tally.slots[i]) {
      tally.counts.push_back({key, m != MOVE_NONE ? move_text(board, m) : std::string(), {}});
      tally.slots[i] = (hash >> 32) << 32 | tally.counts.size();
    }
    tally.last = std::size_t(tally.slots[i] & 0xFFFFFFFF);
  }
  tally.counts[tally.last - 1].tally.add(result);
}

std::vector<NextMove> next_moves(const std::vector<const NextMoveTally*>& tallies) {
  std::map<std::string, Tally> byText;
  for (const NextMoveTally* t : tallies)
    for (const NextMoveCount& count : t->counts)
      byText[count.move].add(count.tally);
  std::vector<NextMove> list;
  for (const auto& [text, tally] : byText)
    list.push_back({text, tally});
  // byText is in text order, so a stable sort by games keeps ties in text order.
  std::stable_sort(list.begin(), list.end(),
                   [](const NextMove& a, const NextMove& b) { return a.tally.games > b.tally.games; });
  return list;
}

}  // namespace Trovik
