// The games of /masters read from the served files: a game found by the offset its
// record gives (the answer's "ofs", and the games' ids), the move it played at a ply and
// the first ply at which it stood in a position, read from its record, and its PGN text.
#ifndef VELTRANE_SERVER_MASTERS_GAMES_H
#define VELTRANE_SERVER_MASTERS_GAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/types.h"
#include "server/served_files.h"

namespace Server {

// A game's id: its PGN offset in base 36 ("0" to "z"), short and stable for a file.
std::string game_id(std::uint64_t ofs);
// The offset of an id; false when the text is not one game_id writes.
bool game_offset(std::string_view id, std::uint64_t& ofs);

class MastersGames {
 public:
  // The generation must have its index.
  explicit MastersGames(const Generation& g);

  // The game whose record gives the offset ofs into game; false when none does.
  bool find(std::uint64_t ofs, std::size_t& game) const;
  // The UCI text of the move game played at ply (from the position after ply moves), or
  // "" when the game ended there.
  std::string move_at(std::size_t game, int ply) const;
  // The first ply at which game stood in the position of key, or -1.
  int first_ply(std::size_t game, Key key) const;
  // The game's PGN text; false with the reason when it cannot be read as make read it.
  bool text(std::size_t game, std::string_view& pgn, std::string& error) const;

 private:
  // The game's record: its first move and its number of moves.
  const std::uint16_t* moves(std::size_t game, std::size_t& count) const;

  const Generation& files;
  const std::uint16_t* db;
  std::uint64_t dbWords;
};

}  // namespace Server

#endif
