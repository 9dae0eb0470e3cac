// /masters games: binary search over the records' offsets, and records replayed on the board.
#include "server/masters_games.h"

#include <deque>

#include "board/notation.h"
#include "board/position.h"
#include "database/format/record.h"
#include "database/pgn/san.h"
#include "server/masters_request.h"

namespace Server {

namespace {

// A digit's index is its value, so 'a' stands for 10 and 'z' for 35; game_offset decodes by the
// same order.
constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

// Digits come out lowest first, so each goes in front: 46 gives 'a' (46 % 36 = 10), then '1',
// hence "1a". The test comes after the body so that 0 yields "0" and not an empty id.
std::string game_id(std::uint64_t ofs) {
  std::string id;
  do {
    id.insert(id.begin(), Digits[ofs % 36]);
    ofs /= 36;
  } while (ofs);
  return id;
}

bool game_offset(std::string_view id, std::uint64_t& ofs) {
  // A leading 0 is not written.
  if (id.empty() || (id.size() > 1 && id[0] == '0'))
    return false;
  ofs = 0;
  for (const char c : id) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : -1;
    // The bound is tested before multiplying, because unsigned overflow would wrap silently and
    // let a long id name some other game. The d < 0 test must come first, as the cast would turn
    // -1 into a huge value.
    if (d < 0 || ofs > (UINT64_MAX - std::uint64_t(d)) / 36)
      return false;
    ofs = ofs * 36 + std::uint64_t(d);
  }
  return true;
}

// The file is viewed as 16-bit words, so sizes and indexes here count words, not bytes. Only a
// reference to the generation is kept, so it must outlive this object.
MastersGames::MastersGames(const Generation& g)
    : files(g), db(reinterpret_cast<const std::uint16_t*>(g.file.bytes())), dbWords(g.file.size() / 2) {}

// A lower-bound search, which relies on the index listing games by ascending offset. An offset
// that falls between two games fails the final equality test; game is written even then and may
// equal index.games().
bool MastersGames::find(std::uint64_t ofs, std::size_t& game) const {
  const Trovik::Index& index = *files.index;
  const auto offset = [&](std::size_t i) { return Trovik::record_offset(db + index.record(i)); };
  std::size_t low = 0, high = index.games();  // the games at and after high come after ofs
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (offset(mid) < ofs)
      low = mid + 1;
    else
      high = mid;
  }
  game = low;
  return low < index.games() && offset(low) == ofs;
}

const std::uint16_t* MastersGames::moves(std::size_t game, std::size_t& count) const {
  const std::uint64_t at = files.index->record(game) + Trovik::RECORD_HEADER_WORDS;
  // Clamping keeps the pointer within the file or one past its end when a record lies beyond it;
  // the loop then counts no moves.
  const std::uint16_t* first = db + std::min(at, dbWords);
  count = 0;
  while (at + count < dbWords && count < std::size_t(Trovik::MAX_GAME_MOVES) && first[count])
    ++count;
  return first;
}

std::string MastersGames::move_at(std::size_t game, int ply) const {
  std::size_t count;
  const std::uint16_t* first = moves(game, count);
  return ply >= 0 && std::size_t(ply) < count ? UCI::move(Move(first[ply]), false) : std::string();
}

// Replays the record from the start position, comparing keys before each move, so ply 0 and the
// position after the last move are both tested. A move that is not playable ends the replay with
// -1 before it can reach the board.
int MastersGames::first_ply(std::size_t game, Key key) const {
  std::size_t count;
  const std::uint16_t* first = moves(game, count);
  // A deque, because the position keeps pointers to earlier states and growing a vector would move
  // them.
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(StartFen, false, &states.back(), nullptr);
  for (std::size_t ply = 0;; ++ply) {
    if (pos.key() == key)
      return int(ply);
    const Move m = ply < count ? Move(first[ply]) : MOVE_NONE;
    if (m == MOVE_NONE || !Parser::is_playable(pos, m))
      return -1;
    states.emplace_back();
    pos.do_move_lean(m, states.back());
  }
}

bool MastersGames::text(std::size_t game, std::string_view& pgn, std::string& error) const {
  if (!files.noGames.empty()) {
    error = files.noGames;
    return false;
  }
  return Trovik::game_text(*files.index, game, Trovik::record_offset(db + files.index->record(game)),
                           files.pgn.bytes, files.pgn.size, pgn, error);
}

}  // namespace Server
