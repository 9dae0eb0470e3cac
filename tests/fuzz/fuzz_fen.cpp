// Fuzz target for the FEN reader: any text must set up a position without
// crashing or reading out of bounds, and the position must write itself back
// as FEN, flip, and print its diagram. When the text describes a position
// the command layer would accept (one king and at most 16 pieces each, no
// pawn on the first or last rank, the side not to move not in check), every
// legal move is also made and unmade, and the incremental state is compared
// with a fresh set-up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "app/startup.h"

namespace {

bool set_up() {
  init_tables();
  return true;
}

// True if the command layer would accept the position for play.
bool playable(const Position& pos) {
  const Color us = pos.side_to_move();
  return pos.count(WHITE, KING) == 1 && pos.count(BLACK, KING) == 1 && popcount(pos.pieces(WHITE)) <= 16 &&
         popcount(pos.pieces(BLACK)) <= 16 &&
         !(pos.pieces(PAWN) & (Rank1BB | Rank8BB)) &&
         !(pos.attackers_to(pos.square(~us, KING)) & pos.pieces(us));
}

// The fields that must survive a move and its undo, and that a fresh set-up
// recomputes. The move counters are left out: a fresh set-up clamps huge ones.
std::string summary(const Position& pos) {
  const std::string fen = pos.fen();
  std::ostringstream os;
  os << fen.substr(0, fen.rfind(' ', fen.rfind(' ') - 1)) << ' ' << pos.key() << ' ' << pos.pawn_key() << ' ' << pos.material_key() << ' '
     << pos.non_pawn_material(WHITE) << ' ' << pos.non_pawn_material(BLACK) << ' ' << int(pos.psq_score())
     << ' ' << pos.checkers() << ' ' << pos.pinned_pieces(WHITE) << ' ' << pos.pinned_pieces(BLACK);
  return os.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = set_up();
  (void)ready;
  if (size == 0) return 0;

  const bool chess960 = data[0] & 1, placementOnly = data[0] & 2;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  Position pos;
  StateInfo st;
  pos.set(text, chess960, &st, nullptr, placementOnly);
  std::ostringstream diagram;
  diagram << pos;
  if (placementOnly) return 0;

  pos.flip();
  pos.flip();
  if (!playable(pos)) return 0;

  const std::string before = summary(pos);
  for (const ExtMove& m : MoveList<LEGAL>(pos)) {
    StateInfo next;
    pos.do_move(m, next, pos.gives_check(m));

    Position fresh;
    StateInfo freshSt;
    fresh.set(pos.fen(), chess960, &freshSt, nullptr);
    if (summary(fresh) != summary(pos)) std::abort();

    pos.is_draw();
    pos.undo_move(m);
    if (summary(pos) != before) std::abort();
  }
  // pseudo_legal and legal together accept exactly the legal moves.
  const MoveList<LEGAL> legal(pos);
  for (int code = 0; code < 1 << 16; code += 61)
    if ((pos.pseudo_legal(Move(code)) && pos.legal(Move(code))) != legal.contains(Move(code))) std::abort();
  return 0;
}
