// The compiled query: conditions with their pre-computed patterns and rule programs, and
// the settings of the answer. The query compiler fills a Query; the scan runs it
// (thread_record.h holds what each scan thread finds).
#ifndef VELTRANE_DATABASE_QUERY_RECORDS_H
#define VELTRANE_DATABASE_QUERY_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/format/record.h"

namespace Trovik {

// Codes of a condition's rule program, run in order at every position of a game.
enum QueryRule : int {
  RULE_NONE,            // never passes: the empty query
  RULE_PASS,            // always passes
  RULE_RESULT,          // the game's result is accepted, or the game is given up
  RULE_RESULT_TYPE,     // final position is mate or stalemate
  RULE_SUB_FEN,         // a partial position is on the board
  RULE_MATERIAL,        // the material key is accepted
  RULE_IMBALANCE,       // the material imbalance is accepted
  RULE_MOVE,            // the move played fits a move pattern
  RULE_QUIET,           // the move played does not capture
  RULE_CAPTURED,        // the move played captures a piece of an accepted type
  RULE_MOVED,           // the piece moved has an accepted type
  RULE_WHITE_TO_MOVE,
  RULE_BLACK_TO_MOVE,
  RULE_EXACT,           // the whole position is this one (pieces, side, castling, en passant)
  RULE_LINE,            // the game begins with these moves and this is the ply after them
  RULE_NEXT_CONDITION,  // the condition holds: go on with the next one
  RULE_MATCH            // the last condition holds: the game matches
};

// A partial position: squares that must hold white, black and typed pieces.
struct SubFen {
  std::uint64_t white = 0;                             // Bitboard
  std::uint64_t black = 0;                             // Bitboard
  std::vector<std::pair<int, std::uint64_t>> pieces;   // (PieceType, Bitboard)
};

// A whole position: the pieces of each colour and type, the side to move, the castling
// rights and the en-passant square, this one only when a capture on it is possible.
struct ExactPosition {
  std::uint64_t byColor[2] = {};  // Bitboard per Color
  std::uint64_t byType[7] = {};   // Bitboard per PieceType (index 0: all pieces)
  int sideToMove = 0;             // Color
  int castlingRights = 0;         // CastlingRight bits
  int epSquare = 64;              // Square; SQ_NONE when no capture on it is possible
};

// One accepted move: moved piece (with colour), destination, optional from-square hint.
struct MovePattern {
  int piece = 0;       // Piece code; 0 = no valid pattern
  int to = 0;          // destination square
  int fromHint = 0;    // 0 none, 1..8 file a..h, 9..16 rank 1..8
  bool castling = false;
};

// What a condition asks of the facts the game index keeps about a game's course (see
// index/game_records.h), so that the scan can pass over games where it cannot hold and stop
// replaying a game at the ply from which it can no longer hold.
struct SubFenTest {
  std::uint16_t home = 0;       // pawns (bit 0..7: a2..h2, 8..15: a7..h7) still on their squares
  std::uint16_t left = 0;       // pawns that have left their squares
  std::uint8_t least[10] = {};  // pieces of each kind it shows (White's P N B R Q, Black's)
  std::uint64_t squares[12] = {};  // squares of each kind (White's P N B R Q K, Black's)
  // Made from the above by finish_facts, as masks over the bytes of the facts (see
  // FactBytes in game_filter.cpp): per pawn, 0 where it must be home (else 255) and 255
  // where it must have left (else 0); per drop, 0 where it ends the window (else 255).
  std::uint8_t homeFill[16] = {}, leftKeep[16] = {};
  std::uint8_t endFill[32] = {};
  bool overfull = false;        // shows more of a kind than a side starts with
};
struct FactTest {
  std::vector<SubFenTest> subFens;  // one per partial position (any of them)
  bool material = false;            // the material codes below are asked for
  std::uint8_t countLow[10] = {};   // fewest and most pieces of each kind among the codes
  std::uint8_t countHigh[10] = {};
  // Made by finish_facts from the condition's rules and the above.
  unsigned results = 0;             // bit r: result r is accepted (0: any)
  bool never = false, lastPly = false, moveNeeded = false, materialOverfull = false;
  // The material codes' bounds, as masks over the bytes of the facts: per drop, 255
  // where it starts the window (else 0) and 0 where it ends it (else 255); per final
  // count, the most pieces of its kind (255: any).
  std::uint8_t dropKeep[32] = {}, dropFill[32] = {}, finalMost[16] = {};
};

// One situation the game must pass through; its rules are combined with AND.
struct Condition {
  std::uint64_t moveSquares = 0;   // destinations of `moves`: quick pre-test
  int streakId = 0;                // 0, or the streak the condition belongs to
  int resultType = 0;              // 0 none, 1 mate, 2 stalemate
  std::uint64_t movedTypes = 0;    // bit t: piece type t may be the moving piece
  std::uint64_t capturedTypes = 0; // bit t: piece type t may be the captured piece
  std::vector<int> rules;
  std::vector<SubFen> subFens;
  std::vector<GameResult> results;
  std::vector<MovePattern> moves;
  std::vector<std::uint64_t> materialKeys;        // Key
  std::vector<std::pair<int, int>> imbalances;    // (non-pawn material, pawns) White - Black
  ExactPosition exact;                            // of RULE_EXACT
  std::vector<std::uint16_t> line;                // of RULE_LINE: the game's first moves
  FactTest facts;
};

class Index;
struct HeaderFilter;

// The order of the listed matches ("order"): file order, by date (oldest first, or newest
// first) or by the mean of both players' ratings (lowest first, or highest first).
enum ListOrder : int { ORDER_FILE, ORDER_DATE, ORDER_NEWEST, ORDER_RATING, ORDER_HIGHEST };

// The compiled query: its conditions and the settings of its answer, the database it is
// run on (mapped: baseAddress and dbSize set by the caller before a scan) and its index.
struct Query {
  const std::uint16_t* baseAddress = nullptr;  // mapped database file
  std::uint64_t dbSize = 0;                    // size in 16-bit words
  bool freshMapping = false;                   // mapped for this query: no page read yet
  std::uint64_t skip = 0;
  std::uint64_t limit = 0;
  bool nextMoves = false;                      // the explorer: tally the moves played next
  bool listHeaders = false;                    // each listed match carries its game's tags
  std::vector<std::string> headerNames;        // only these tags (all when empty)
  ListOrder order = ORDER_FILE;                // the order of the listed matches
  bool countAll = false;                       // "count": the number of every match
  bool sums = false;                           // the sums behind the means and the order
                                               // keys, for "merge"
  bool distinct = false;                       // copies of an earlier game are left out
  std::vector<Condition> conditions;
  // The keys (Position::key()) of the positions from the start (or the query's "fen")
  // through each move of its "line", the last being the query's exact position; empty
  // when the query gives neither.
  std::vector<std::uint64_t> exactLine;
  std::shared_ptr<const Index> index;          // the database's index, when it fits
  std::shared_ptr<HeaderFilter> headers;       // header conditions, or null
};

// True when the query's answer needs every match of the file (the explorer, an order, the
// count of all matches), so that a limit does not end its scan early.
inline bool scans_whole_file(const Query& d) {
  return d.nextMoves || d.countAll || d.order != ORDER_FILE;
}

// The matches a query with a limit needs, skip + limit (saturated, so that paging near the
// largest count never wraps); 0 without a limit.
inline std::uint64_t wanted_matches(const Query& d) {
  if (!d.limit)
    return 0;
  return d.skip > UINT64_MAX - d.limit ? UINT64_MAX : d.skip + d.limit;
}

}  // namespace Trovik

#endif
