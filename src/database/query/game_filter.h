// Game filter: what the conditions of a query ask of the facts that the game index keeps
// about each game's course. The query compiler builds each condition's FactTest; the scan
// asks, per game, whether the query can match it at all and up to which ply it must be
// replayed. Every test is a necessary condition only: a game that passes is replayed and
// decided by the rule programs, so the answer is the one of a full scan.
#ifndef VELTRANE_DATABASE_QUERY_GAME_FILTER_H
#define VELTRANE_DATABASE_QUERY_GAME_FILTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "database/index/index.h"
#include "database/query/records.h"

namespace Trovik::Querying {

// Adds a partial position's pawn test: pawns it shows on their start squares have not
// moved yet; start squares it shows holding another piece have been left.
void add_sub_fen_facts(FactTest& t, const SubFen& s);

// Adds a valid material code's piece counts.
void add_material_facts(FactTest& t, const std::string& code);

// Completes the condition's test once its rules are read (also for a condition made
// without keys): what its rules and results ask, and the drop slots its bounds read.
void finish_facts(Condition& c, const std::vector<SubFen>& subFens);

// True when the conditions can match the game whose facts are f, at plies that rise from
// one condition to the next; then `start` is the first ply at which the first condition
// can hold (the plies before it need no test) and `stop` the ply from which on the last
// condition cannot hold, so the replay can end there.
bool game_can_match(const std::vector<Condition>& conditions, const Indexing::GameFacts& f,
                    std::uint64_t& start, std::uint64_t& stop);

}  // namespace Trovik::Querying

#endif
