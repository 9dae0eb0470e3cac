// The named openings in the answers: the position of a query (the last named position
// along the line that leads to it), the position each next move leads to, and the opening
// "make" found for a listed game.
#ifndef VELTRANE_DATABASE_SCAN_OPENING_NAMES_H
#define VELTRANE_DATABASE_SCAN_OPENING_NAMES_H

#include <cstdint>
#include <string>

#include "board/types.h"
#include "database/pgn/named_openings.h"

namespace Trovik::Indexing {
class Index;
}  // namespace Trovik::Indexing

namespace Trovik::Format {
struct RecordBoard;
}  // namespace Trovik::Format

namespace Trovik::Querying {
struct Query;
}  // namespace Trovik::Querying

namespace Trovik::Scan {

struct MatchingGame;

// The opening named at the position move m leads to from the board's position; NO_OPENING
// when that one is not named or m cannot be played there.
Pgn::OpeningNumber opening_after(const Format::RecordBoard& board, Move m);

// The opening of the query's position: the last named position along its exact line
// (Query::exactLine); without one, along the moves of the first match's game to the ply
// of its last condition. NO_OPENING when none is named (or nothing matches).
Pgn::OpeningNumber query_opening(const Querying::Query& q, const MatchingGame* first);

// Appends `, "opening": {...}` for the game of the record at that word offset when the
// index classified it.
void append_game_opening(std::string& out, const Indexing::Index* index, std::uint64_t record);

// Appends the opening, or null for NO_OPENING.
void append_opening_or_null(std::string& out, Pgn::OpeningNumber n);

}  // namespace Trovik::Scan

#endif
