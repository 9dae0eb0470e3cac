// Query compiler of "trovik": turns the JSON text of a query into a Trovik::Data record,
// a list of conditions each holding pre-computed patterns (bitboards, material keys,
// move patterns) and a short rule program that the scan runs at every position. Keys of
// one condition are combined with AND, values of one key with OR; the conditions of a
// sequence must hold one after the other, those of a streak at consecutive plies.
#ifndef VELTRANE_DATABASE_QUERY_H
#define VELTRANE_DATABASE_QUERY_H

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "board/types.h"
#include "database/trovik.h"

namespace Trovik {

using json = nlohmann::json;

// A query that is refused: malformed JSON, a value of the wrong type, a bad pattern.
struct QueryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Compiles one JSON object into a condition appended to data (throws QueryError).
void parse_condition(Data& data, const json& j, int streakId);

// Compiles each element of j into a condition of one new streak (throws QueryError).
void parse_streak(Data& data, const json& j);

// The move pattern of a move text for the side c; piece 0 when the text gives none.
MovePattern parse_move(const std::string& text, Color c);

// Compiles the query text (skip, limit and conditions) into data; on a refused query
// returns false with the reason in error and leaves data's conditions empty.
bool compile(const std::string& text, Data& data, std::string& error);

// The material key and imbalance of a material code such as "KQKR" (White first);
// false when the text is not a valid material code.
bool material_of(const std::string& code, Key& key, std::pair<int, int>& imbalance);

}  // namespace Trovik

#endif
