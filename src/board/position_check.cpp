// The placement rules first, side by side in the order of their texts, then the
// check of the side that has just moved, which needs a board with both kings.
#include "board/position_check.h"

const char* placement_fault(Bitboard white, Bitboard black, Bitboard kings, Bitboard pawns) {
  if (popcount(white & kings) != 1) return "white must have exactly one king";
  if (popcount(white) > 16) return "white has more than 16 pieces";
  if (popcount(black & kings) != 1) return "black must have exactly one king";
  if (popcount(black) > 16) return "black has more than 16 pieces";
  if (pawns & (Rank1BB | Rank8BB)) return "a pawn stands on the first or last rank";
  return nullptr;
}

std::string position_fault(const Position& pos) {
  if (const char* fault = placement_fault(pos.pieces(WHITE), pos.pieces(BLACK), pos.pieces(KING), pos.pieces(PAWN)))
    return fault;
  const Color us = pos.side_to_move();
  if (pos.attackers_to(pos.square(~us, KING)) & pos.pieces(us)) return "the side not to move is in check";
  return "";
}
