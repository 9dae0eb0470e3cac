// The opening explorer: for every matching game, the move played from the position of
// its first match (at the ply of the last condition) and the game's result. Each scan
// thread tallies its games by exact position and move, which costs a hash look-up per
// matching game, and writes the SAN of each distinct position and move once, when it
// first sees it; the threads' tallies are then merged by move text.
#ifndef VELTRANE_DATABASE_EXPLORER_H
#define VELTRANE_DATABASE_EXPLORER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/types.h"

namespace Trovik {

struct Replay;
enum GameResult : std::uint8_t;

// Games and how they ended.
struct Tally {
  std::uint64_t games = 0, whiteWins = 0, draws = 0, blackWins = 0;
  void add(GameResult result, std::uint64_t count = 1);
  void add(const Tally& other);
};

// A position (pieces, side to move, castling rights, en-passant square) and the move
// played from it; MOVE_NONE on an empty board stands for "the game ended here".
struct PositionMove {
  Bitboard byColor[COLOR_NB];
  Bitboard byType[PIECE_TYPE_NB];
  std::uint16_t move;
  std::uint8_t sideToMove, castlingRights, epSquare;
  bool operator==(const PositionMove& o) const;
};

// One distinct position and move: the move's text (written when first seen) and its games.
struct NextMoveCount {
  PositionMove key;
  std::string move;
  Tally tally;
};

// One thread's counts, in a table of open addressing: each slot holds a part of its
// entry's hash beside the entry's number, so that a look-up reads one slot and, when the
// hash parts agree, one entry. Games that match in the same position with the same move
// follow each other often (all games at ply 0, a common line), so the last entry is kept
// at hand.
struct NextMoveTally {
  std::vector<NextMoveCount> counts;  // in the order first seen
  std::vector<std::uint64_t> slots;   // hash part << 32 | entry number + 1; 0 free
  std::size_t last = 0;               // entry number + 1 of the last game's; 0 none
  void clear() {
    counts.clear();
    slots.clear();
    last = 0;
  }
};

// Counts a matching game: board is its position at the match, m the move played next
// (MOVE_NONE when the game ends there).
void tally_next_move(NextMoveTally& tally, const Replay& board, Move m, GameResult result);

// One line of the explorer's answer.
struct NextMove {
  std::string move;  // SAN, "" for games that end at the match
  Tally tally;
};

// The threads' tallies merged by move text, sorted by games (most first), then by move
// text. A move that is not legal in its position (only in a damaged database) is given
// in coordinate notation.
std::vector<NextMove> next_moves(const std::vector<const NextMoveTally*>& tallies);

}  // namespace Trovik

#endif
