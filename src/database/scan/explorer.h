// The opening explorer: for every matching game, the move played from the position of
// its first match (at the ply of the last condition) and the game's result. Each scan
// thread counts its games by the SAN of that move; the threads' counts are then merged.
#ifndef VELTRANE_DATABASE_SCAN_EXPLORER_H
#define VELTRANE_DATABASE_SCAN_EXPLORER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/types.h"
#include "database/common/id_table.h"
#include "database/scan/figures.h"

namespace Trovik {

struct RecordBoard;
enum GameResult : std::uint8_t;

// Games and how they ended.
struct Tally {
  std::uint64_t games = 0, whiteWins = 0, draws = 0, blackWins = 0;
  void add(GameResult result, std::uint64_t count = 1);
  void add(const Tally& other);
};

// Appends the tally as the answer's keys: "games", "white wins", "draws", "black wins".
void append_tally(std::string& out, const Tally& t);

// A position and the move played from it: White's and Black's pieces, the pawns, knights,
// bishops, rooks and queens (the kings are the pieces that are none of these), side to
// move, castling rights and en-passant square, in one cache line. A key of no move (all
// zero) is a free place of the table of recent ones.
struct PositionMove {
  Bitboard byColor[COLOR_NB];
  Bitboard byType[QUEEN];  // PAWN .. QUEEN at 0 .. 4
  std::uint16_t move;
  std::uint8_t sideToMove, castlingRights, epSquare;
};

// One line of the explorer's answer.
struct NextMove {
  std::string move;  // SAN, "" for games that end at the match
  Tally tally;
  // The opening named at the position the move leads to, from the first game (in file
  // order) that played it: the word offset of its record, and the opening's number.
  std::uint64_t firstRecord = UINT64_MAX;
  std::uint16_t opening = 0;
  Figures figures;
};

// A move text packed in a word (see explorer.cpp).
using PackedText = std::uint64_t;

// One thread's counts, by move text. The line of the last positions and moves seen is
// kept in a small table, one place per hash, that stays in the caches: most matches are in
// positions seen shortly before (a common opening line, all games at ply 0). Else the SAN
// of most moves is written from the scan's board at once; a move whose text needs the full
// board (a check, whose mark tells mate apart, an en-passant capture, a board the full one
// would not take) is looked up by its position and move, and the full board writes its
// text when it is first seen. Texts and positions are found by their hash in id tables
// (id_table.h); the position entries lie in blocks that never move, so that a new one
// copies none.
struct NextMoveTally {
  struct Entry {
    PositionMove key;
    std::uint32_t text;  // its line in `moves`
  };
  static constexpr std::size_t BLOCK = 4096;  // entries per block
  std::vector<std::vector<Entry>> blocks;   // each of BLOCK entries at most
  std::size_t count = 0;              // entries, in the order first seen
  IdTable positionIds;                // entries by the hash of their key
  std::vector<NextMove> moves;        // by move text, in the order first seen
  std::vector<PackedText> texts;      // the text of each line of `moves`
  IdTable textIds;                    // lines by the hash of their text
  static constexpr std::size_t RECENT = 1024;  // places of the small table (64 KB of keys)
  std::vector<PositionMove> recent;        // the position and move seen last at each place
  std::vector<std::uint32_t> recentLines;  // and its line
  Entry& entry(std::size_t e) { return blocks[e / BLOCK][e % BLOCK]; }
  const Entry& entry(std::size_t e) const { return blocks[e / BLOCK][e % BLOCK]; }
  void clear() { *this = NextMoveTally(); }
};

// Counts a matching game: board is its position at the match, m the move played next
// (MOVE_NONE when the game ends there), record the word offset of the game's record; its
// figures, when given, for the side to move.
void tally_next_move(NextMoveTally& tally, const RecordBoard& board, Move m, GameResult result,
                     std::uint64_t record, const GameFigures* figures = nullptr);

// The threads' tallies merged by move text (counts and figures), sorted by games (most
// first), then by move text. A move that is not legal in its position (only in a damaged database) is given
// in coordinate notation.
std::vector<NextMove> next_moves(const std::vector<const NextMoveTally*>& tallies);

}  // namespace Trovik

#endif
