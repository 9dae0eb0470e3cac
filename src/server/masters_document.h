// The answer of GET /masters: the database's answer document to the request's query
// (masters_request.h) turned into the JSON document of the public explorer's masters API:
//   white, draws, black   the position's games by result
//   moves                 the next moves, most played first: uci, san, averageRating, the
//                         results, game (the one game of a move played once, else null)
//                         and the opening the move leads to (or null)
//   topGames              the highest rated games: the move played next (uci) and the game
//   opening               the position's named opening, or null
// A game is {"id", "winner", "white": {"name", "rating"}, "black": {...}, "year", "month"}.
#ifndef VELTRANE_SERVER_MASTERS_DOCUMENT_H
#define VELTRANE_SERVER_MASTERS_DOCUMENT_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/masters_request.h"

namespace Server {

// The API's documents keep their keys in its order.
using MastersJson = nlohmann::ordered_json;

// The UCI text of the move a listed game played at its matched ply ("" when it ended
// there); the game given by its answer's offset and ply.
using MoveOfGame = std::function<std::string(std::uint64_t ofs, int ply)>;

// A listed match of the answer (with its "headers") as the API writes a game.
MastersJson masters_game(const nlohmann::json& match);

// The SAN texts (without check marks) of the moves of the document that were played in
// one game only; empty when there are none.
std::vector<std::string> single_game_moves(const MastersRequest& r, const nlohmann::json& answer);

// The query that lists the games of those moves from the request's position.
std::string single_games_query(const MastersRequest& r, const std::vector<std::string>& moves);

// The API's document of the answer; singles holds the game of each move played once, by
// its UCI text.
MastersJson masters_document(const MastersRequest& r, const nlohmann::json& answer,
                                const MoveOfGame& moveOf,
                                const std::map<std::string, MastersJson>& singles);

}  // namespace Server

#endif
