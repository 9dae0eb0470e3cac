// The named openings in the answers: the position of a query (the last named position
// along the line that leads to it), the position each next move leads to, and the opening
// "make" found for a listed game.
#ifndef VELTRANE_DATABASE_SCAN_OPENING_NAMES_H
#define VELTRANE_DATABASE_SCAN_OPENING_NAMES_H

#include <cstdint>
#include <string>

#include "board/types.h"
#include "database/pgn/named_openings.h"

namespace Trovik {

class Index;
struct MatchingGame;
struct Query;
struct RecordBoard;

// The opening named at the position move m leads to from the board's position; NO_OPENING
// when that one is not named or m cannot be played there.
OpeningNumber opening_after(const RecordBoard& board, Move m);

// The opening of the query's position: the last named position along its exact line
// (Query::exactLine); without one, along the moves of the first match's game to the ply
// of its last condition. NO_OPENING when none is named (or nothing matches).
OpeningNumber query_opening(const Query& q, const MatchingGame* first);

// Appends `, "opening": {...}` for the game of the record at that word offset when the
// index classified it.
void append_game_opening(std::string& out, const Index* index, std::uint64_t record);

// Appends the opening, or null for NO_OPENING.
void append_opening_or_null(std::string& out, OpeningNumber n);

}  // namespace Trovik

#endif
