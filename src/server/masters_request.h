// The parameters of GET /masters, the opening explorer's API for tools written for the
// public masters database: the position (a FEN, then UCI moves played from it), the
// years of the games and the lengths of the two lists. They become one query of the
// database: the exact position, each game once, the next moves, the top rated games.
#ifndef VELTRANE_SERVER_MASTERS_REQUEST_H
#define VELTRANE_SERVER_MASTERS_REQUEST_H

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Server {

// The standard start position, where a request without a FEN starts.
inline const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The longest list of top games the API gives.
constexpr int MaxTopGames = 15;

struct MastersRequest {
  std::string fen;                // as the board writes it (the start position by default)
  std::vector<std::string> play;  // UCI moves from fen, each legal in its position
  std::string position;           // the FEN after them
  int since = 0, until = 0;       // years; 0 when not given
  int moves = 12;                 // next moves listed
  int topGames = MaxTopGames;     // top games listed
};

// Reads a request's query string ("fen=...&play=e2e4,e7e5&since=1990"; unknown names
// are ignored) into r; false with the reason, a text for a 400 answer, when a value is
// not one the API takes.
bool read_masters_request(std::string_view query, MastersRequest& r, std::string& error);

// The conditions of r's games: the exact position, each game once, the years.
nlohmann::json masters_conditions(const MastersRequest& r);

// The query document that answers r: its conditions, the next moves and the top games.
std::string masters_query(const MastersRequest& r);

}  // namespace Server

#endif
