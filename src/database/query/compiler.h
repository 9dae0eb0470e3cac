// Query compiler of "trovik": turns the JSON text of a query into a Query record,
// a list of conditions each holding pre-computed patterns (bitboards, material keys,
// move patterns) and a short rule program that the scan runs at every position. Keys of
// one condition are combined with AND, values of one key with OR; the conditions of a
// sequence must hold one after the other, those of a streak at consecutive plies.
#ifndef VELTRANE_DATABASE_QUERY_COMPILER_H
#define VELTRANE_DATABASE_QUERY_COMPILER_H

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/types.h"
#include "database/query/records.h"

namespace Trovik::Querying {

using json = nlohmann::json;

// A query that is refused: malformed JSON, a value of the wrong type, a bad pattern.
struct QueryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Texts naming the keys and values a query holds that the query language does not know;
// they are ignored, so that the answer stays what it was, and the caller shows the texts.
using Warnings = std::vector<std::string>;

struct PlayedLine;

// Compiles one JSON object into a condition appended to data (throws QueryError); with
// warnings, each ignored key or value of the condition is named there. line: the query's
// "line" played from the object's "fen", for the query object itself (null elsewhere).
void parse_condition(Query& data, const json& j, int streakId, Warnings* warnings = nullptr,
                     const PlayedLine* line = nullptr);

// Compiles each element of j into a condition of one new streak (throws QueryError).
void parse_streak(Query& data, const json& j, Warnings* warnings = nullptr);

// The move pattern of a move text for the side c; piece 0 when the text gives none.
MovePattern parse_move(const std::string& text, Color c);

// Compiles the query text (skip, limit and conditions) into data; on a refused query
// returns false with the reason in error and leaves data's conditions empty. With
// warnings, every key and value that is ignored is named there (also for a refused query,
// the ones found before the fault).
bool compile(const std::string& text, Query& data, std::string& error,
             Warnings* warnings = nullptr);

// The part of a text that a message shows: at most `most` bytes, cut at a character
// boundary and marked "..." where cut.
std::string shown(const std::string& text, std::size_t most = 60);

// The material key and imbalance of a material code such as "KQKR" (White first);
// false when the text is not a valid material code.
bool material_of(const std::string& code, Key& key, std::pair<int, int>& imbalance);

}  // namespace Trovik::Querying

#endif
