// Fuzz target: the parameters of the server's GET /masters on any query string. A
// request is read or refused with a reason; one that is read has its moves legal from
// its FEN, lists within the API's lengths and years in order, and its query compiles
// without a warning (the single games' query of any of its legal moves too).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "app/startup.h"
#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "database/query/compiler.h"
#include "server/masters_document.h"
#include "server/masters_request.h"

namespace {

void compiles(const std::string& text) {
  Trovik::Query query;
  std::string error;
  Trovik::Warnings warnings;
  if (!Trovik::compile(text, query, error, &warnings) || !warnings.empty())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (init_tables(), true);
  (void)ready;
  Server::MastersRequest r;
  std::string error;
  if (!Server::read_masters_request(std::string(reinterpret_cast<const char*>(data), size), r, error)) {
    if (error.rfind("Invalid request: ", 0) != 0)
      __builtin_trap();
    return 0;
  }
  if (r.topGames < 0 || r.topGames > Server::MaxTopGames || r.moves < 0 ||
      (r.since && r.until && r.since > r.until))
    __builtin_trap();
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(r.fen, false, &states.back(), nullptr);
  for (std::string move : r.play) {
    const Move m = UCI::to_move(pos, move);
    if (m == MOVE_NONE)
      __builtin_trap();
    states.emplace_back();
    pos.do_move(m, states.back(), pos.gives_check(m));
  }
  if (pos.fen() != r.position)
    __builtin_trap();
  compiles(Server::masters_query(r));
  const MoveList<LEGAL> legal(pos);
  if (legal.size()) {
    const std::string san = SAN::move(pos, *legal.begin());
    compiles(Server::single_games_query(r, {san.substr(0, san.find_first_of("+#"))}));
  }
  return 0;
}
