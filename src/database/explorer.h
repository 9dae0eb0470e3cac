// The opening explorer: for every matching game, the move played from the position of
// its first match (at the ply of the last condition) and the game's result. Each scan
// thread tallies its games by exact position and move, which costs a hash look-up per
// matching game, writes the SAN of each distinct position and move once, when it first
// sees it, and counts the games by that text; the threads' counts are then merged.
#ifndef VELTRANE_DATABASE_EXPLORER_H
#define VELTRANE_DATABASE_EXPLORER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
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

// A position and the move played from it: White's and Black's pieces, the pawns, knights,
// bishops, rooks and queens (the kings are the pieces that are none of these), side to
// move, castling rights and en-passant square, in one cache line. MOVE_NONE on an empty
// board stands for "the game ended here".
struct PositionMove {
  Bitboard byColor[COLOR_NB];
  Bitboard byType[QUEEN];  // PAWN .. QUEEN at 0 .. 4
  std::uint16_t move;
  std::uint8_t sideToMove, castlingRights, epSquare;
  bool operator==(const PositionMove& o) const;
};

// One line of the explorer's answer.
struct NextMove {
  std::string move;  // SAN, "" for games that end at the match
  Tally tally;
};

// One thread's counts. Each distinct position and move is looked up in a table of open
// addressing (a slot holds the upper half of its entry's hash, which also places it,
// beside the entry's number, so that a look-up reads one slot and, when the halves agree,
// one entry, and the table grows without reading the entries) and given its move text
// when first seen; the games are counted by move text, of which there are few. The
// entries lie in blocks that never move, so that a new one copies none. Games that match
// in the same position with the same move follow each other often (all games at ply 0, a
// common line), so the last entry is kept at hand.
struct NextMoveTally {
  struct Entry {
    PositionMove key;
    std::uint32_t text;  // its line in `moves`
  };
  static constexpr std::size_t BLOCK = 4096;  // entries per block
  std::vector<std::vector<Entry>> blocks;   // each of BLOCK entries at most
  std::size_t count = 0;              // entries, in the order first seen
  std::vector<std::uint64_t> slots;   // hash >> 32 << 32 | entry number + 1; 0 free
  std::size_t last = 0;               // entry number + 1 of the last game's; 0 none
  std::vector<NextMove> moves;        // by move text, in the order first seen
  std::unordered_map<std::string, std::uint32_t> lines;  // the line of each text in `moves`
  Entry& entry(std::size_t e) { return blocks[e / BLOCK][e % BLOCK]; }
  const Entry& entry(std::size_t e) const { return blocks[e / BLOCK][e % BLOCK]; }
  void clear() {
    blocks.clear();
    count = 0;
    slots.clear();
    last = 0;
    moves.clear();
    lines.clear();
  }
};

// Counts a matching game: board is its position at the match, m the move played next
// (MOVE_NONE when the game ends there).
void tally_next_move(NextMoveTally& tally, const Replay& board, Move m, GameResult result);

// The threads' tallies merged by move text, sorted by games (most first), then by move
// text. A move that is not legal in its position (only in a damaged database) is given
// in coordinate notation.
std::vector<NextMove> next_moves(const std::vector<const NextMoveTally*>& tallies);

}  // namespace Trovik

#endif
