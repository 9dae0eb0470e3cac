// The positions a query names in full: "fen", a whole position in Forsyth-Edwards
// notation, and "line", moves in the coordinate notation of UCI ("e2e4", "e7e8q") played
// from the start position or from that FEN. Both are checked on the board: a FEN it cannot
// hold and a move that is not legal are refused, naming the key.
#ifndef VELTRANE_DATABASE_QUERY_POSITION_LINE_H
#define VELTRANE_DATABASE_QUERY_POSITION_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/query/records.h"

namespace Trovik {

// Reads the piece placement of a FEN (the text up to its first blank; leading blanks are
// skipped) into a partial position: 8 ranks of 8 squares, rank 8 first, each rank of
// piece letters and digits 1 to 8 counting empty squares. Throws QueryError naming key.
SubFen parse_placement(const std::string& text, const char* key);

// A position reached by a line of moves.
struct PlayedLine {
  bool hasLine = false;              // the query gives "line"
  ExactPosition last;                // the position after the line
  SubFen placement;                  // its pieces
  std::string material;              // its material code, White's first ("KQRRBBNNPPPPPPPPK...")
  std::vector<std::uint64_t> keys;   // the Zobrist keys of the first position and after each move
  std::vector<std::uint16_t> moves;  // the move codes of the line
};

// Plays line (a JSON list of UCI moves; null: none) from the FEN fen (null: the start
// position); throws QueryError.
PlayedLine play_line(const std::string* fen, const nlohmann::json* line);

}  // namespace Trovik

#endif
