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

std::size_t PositionMoveHash::operator()(const PositionMove& k) const {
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
  return std::size_t(h);
}

namespace {

// The SAN of m in the position of fen, or its coordinate text when the position cannot
// be played safely or m is not one of its legal moves.
std::string move_text(const std::string& fen, Move m) {
  StateInfo st;
  Position pos;
  pos.set(fen, false, &st, nullptr);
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
  if (!tally.last || !(*tally.lastKey == key)) {
    const auto it = tally.counts.try_emplace(key).first;
    if (!it->second.tally.games && m != MOVE_NONE)
      it->second.move = move_text(board.fen(), m);
    tally.lastKey = &it->first;
    tally.last = &it->second;
  }
  tally.last->tally.add(result);
}


std::vector<NextMove> next_moves(const std::vector<const NextMoveTally*>& tallies) {
  std::map<std::string, Tally> byText;
  for (const NextMoveTally* t : tallies)
    for (const auto& [key, count] : t->counts)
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
