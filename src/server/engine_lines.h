// The engine's report lines as the analysis stream sends them: an "info" line with a
// principal variation, and the "bestmove" line, each as a JSON object with the moves
// also in SAN, written on the position searched.
#ifndef VELTRANE_SERVER_ENGINE_LINES_H
#define VELTRANE_SERVER_ENGINE_LINES_H

#include <string>

#include <nlohmann/json.hpp>

namespace Server {

// The JSON of an "info ... pv ..." line searched from the position of fen:
//   {"depth", "seldepth", "multipv", "score": {"cp"|"mate": n[, "bound": "lower"|"upper"]},
//    "nodes", "nps", "time", "tbhits", "pv": [UCI moves], "san": [SAN moves]}
// (a field the line does not give is left out; multipv is 1 when absent, and the pv
// is cut before its first move that is not legal). False for any other line.
bool info_event(const std::string& fen, const std::string& line, nlohmann::json& event);

// The JSON of a "bestmove M [ponder P]" line: {"bestmove", "san"[, "ponder"]}, with
// "bestmove" null and "san" null when the position has no move. False for any other line.
bool bestmove_event(const std::string& fen, const std::string& line, nlohmann::json& event);

// Why fen is not a position the engine searches (not a FEN the board reads as one it
// can hold); empty when it is. normal gets the FEN as the board writes it.
std::string fen_fault(const std::string& fen, std::string& normal);

// True when the position of fen (one that fen_fault passes) has a legal move: a search
// of one without any would wait for its "stop" to say so.
bool has_legal_moves(const std::string& fen);

}  // namespace Server

#endif
