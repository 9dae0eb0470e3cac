// The placement rules first, side by side in the order of their texts, then the
// check of the side that has just moved, which needs a board with both kings.
#include "board/position_check.h"

#include <cctype>
#include <cstring>
#include <sstream>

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

std::string fen_text_fault(const std::string& fen) {
  // ranks starts at 1 because it counts separators: eight ranks have seven slashes between them.
  int ranks = 1, squares = 0;
  for (std::size_t i = 0; i < fen.size() && !std::isspace(static_cast<unsigned char>(fen[i])); ++i) {
    // strchr also matches the terminating zero of its string, so a NUL character needs its own
    // test below to count as no square.
    const char c = fen[i];
    if (c == '/') {
      // Leaving here keeps the short count for the final test: 7/8 stops at the slash with squares
      // at 7.
      if (squares != 8) break;
      ++ranks;
      squares = 0;
    } else if (c >= '1' && c <= '8')
      squares += c - '0';
    else if (c && std::strchr("PNBRQKpnbrqk", c))
      ++squares;
    else
      squares = 9;  // no square at all
    // A digit can overshoot as well: 4p4 goes 4, 5, 9 and ends the scan.
    if (squares > 8) break;
  }
  if (ranks != 8 || squares != 8) return "the board is not 8 ranks of 8 squares";
  std::istringstream fields(fen);
  std::string placement, side;
  // A text that ends after the placement passes, since the second read fails and side is never
  // compared.
  if (fields >> placement >> side && side != "w" && side != "b") return "the side to move is neither w nor b";
  return "";
}

std::string without_stray_castling(const Position& pos) {
  std::istringstream fields(pos.fen());
  std::string placement, side, castling, rest;
  fields >> placement >> side >> castling;
  // rest keeps the space after the castling field, so both returns append it without adding one.
  std::getline(fields, rest);
  if (pos.is_chess960()) return placement + " " + side + " " + castling + rest;

  std::string kept;
  for (const char c : castling) {
    const Color owner = std::islower(static_cast<unsigned char>(c)) ? BLACK : WHITE;
    // Letter case picks the king: with White's on f1, K is dropped.
    if (c == '-' || file_of(pos.square(owner, KING)) == FILE_E) kept += c;
  }
  // When no right is left, the dash keeps the later fields in their places.
  return placement + " " + side + " " + (kept.empty() ? "-" : kept) + rest;
}
