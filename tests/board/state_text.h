// A text dump of everything a position holds (board, bitboards, piece lists,
// keys, material, score, check information), for comparing positions field
// by field: after undoing a move, and against a position set up from scratch.
#ifndef VELTRANE_TESTS_BOARD_STATE_TEXT_H
#define VELTRANE_TESTS_BOARD_STATE_TEXT_H

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"

// A position with its own state record, set from a FEN.
struct TestPosition {
  Position pos;
  StateInfo st;
  explicit TestPosition(const std::string& fen, bool chess960 = false) {
    pos.set(fen, chess960, &st, nullptr);
  }
};

// Every observable field of pos; piece lists as sorted sets, with "!" marking
// an entry whose square does not hold that piece.
inline std::string state_text(const Position& pos) {
  std::ostringstream os;
  os << std::hex << pos.fen() << "\nkey " << pos.key() << " pawn " << pos.pawn_key() << " material "
     << pos.material_key() << "\nnpm " << pos.non_pawn_material(WHITE) << ' '
     << pos.non_pawn_material(BLACK) << " psq " << mg_value(pos.psq_score()) << ' '
     << eg_value(pos.psq_score()) << "\ncheckers " << pos.checkers() << " pinned "
     << pos.pinned_pieces(WHITE) << ' ' << pos.pinned_pieces(BLACK) << " dc "
     << pos.discovered_check_candidates() << " castle " << pos.can_castle(ANY_CASTLING) << " ep "
     << pos.ep_square() << "\nchecksq";
  for (PieceType pt = PAWN; pt <= KING; ++pt) os << ' ' << pos.check_squares(pt);
  os << "\nbb " << pos.pieces() << ' ' << pos.pieces(WHITE) << ' ' << pos.pieces(BLACK);
  for (PieceType pt = PAWN; pt <= KING; ++pt) os << ' ' << pos.pieces(pt);
  for (Color c : {WHITE, BLACK})
    for (PieceType pt = PAWN; pt <= KING; ++pt) {
      std::vector<int> list;
      const Square* sq = pos.squares(c, pt);
      for (; *sq != SQ_NONE; ++sq) list.push_back(pos.piece_on(*sq) == make_piece(c, pt) ? *sq : -1 - *sq);
      std::sort(list.begin(), list.end());
      os << "\nlist " << c << pt << " n" << pos.count(c, pt) << (int(list.size()) == pos.count(c, pt) ? "" : "!");
      for (int s : list) os << ' ' << s;
    }
  for (Square s = SQ_A1; s <= SQ_H8; ++s)
    if (!pos.empty(s) && !(pos.pieces(color_of(pos.piece_on(s)), type_of(pos.piece_on(s))) & s))
      os << "\nboard disagrees on " << s;
  return os.str();
}

// The state text of the same position set up from scratch from its FEN.
inline std::string fresh_state_text(const Position& pos) {
  Position fresh;
  StateInfo st;
  fresh.set(pos.fen(), pos.is_chess960(), &st, nullptr);
  return state_text(fresh);
}

// The legal move written as origin, destination and an optional promotion
// letter ("e2e4", "e7e8n"; castling as king takes rook, "e1h1"); MOVE_NONE if none.
inline Move find_move(const Position& pos, const std::string& text) {
  for (const ExtMove& m : MoveList<LEGAL>(pos)) {
    const Square from = from_sq(m.move), to = to_sq(m.move);
    std::string s{char('a' + file_of(from)), char('1' + rank_of(from)), char('a' + file_of(to)),
                  char('1' + rank_of(to))};
    if (type_of(m.move) == PROMOTION) s += "  nbrq"[promotion_type(m.move)];
    if (s == text) return m.move;
  }
  return MOVE_NONE;
}

#endif
