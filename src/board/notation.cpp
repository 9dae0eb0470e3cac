// Move text in coordinate notation and in SAN.
#include "board/notation.h"

#include <cctype>

#include "board/movegen.h"

namespace UCI {

// Turns moves into text in two notations, and coordinate text back into moves. Reading is done by
// writing: to_move formats each legal move and compares the results, so the two directions agree.
// On the SAN side, write builds the text without allocating and asks rivals which other pieces
// must be told apart; move adds the check or mate sign by playing the move and taking it back.
std::string square(Square s) { return {char('a' + file_of(s)), char('1' + rank_of(s))}; }

std::string move(Move m, bool isChess960) {
  if (m == MOVE_NONE) return "(none)";
  if (m == MOVE_NULL) return "0000";

  const Square from = from_sq(m);
  Square to = to_sq(m);
  // A castling move holds the rook's square as its destination, so e1h1 becomes e1g1 and e1a1
  // becomes e1c1.
  if (type_of(m) == CASTLING && !isChess960)
    to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));

  std::string text = square(from) + square(to);
  if (type_of(m) == PROMOTION) text += " pnbrqk"[promotion_type(m)];
  return text;
}

Move to_move(const Position& pos, std::string& text) {
  if (text.size() == 5) text[4] = char(std::tolower(static_cast<unsigned char>(text[4])));

  for (const ExtMove& m : MoveList<LEGAL>(pos))
    if (text == move(m, pos.is_chess960())) return m;
  return MOVE_NONE;
}

}  // namespace UCI

namespace SAN {

namespace {

// The other pieces of the mover's kind that may legally go to m's destination.
Bitboard rivals(const Position& pos, Move m) {
  const Square from = from_sq(m), to = to_sq(m);
  const Piece pc = pos.piece_on(from);
  // Looks backwards from the destination, which works because non-pawn attacks are symmetric.
  // Pawns do not fit this, and write does not call it for them.
  Bitboard others = pos.attacks_from(type_of(pc), to) & pos.pieces(color_of(pc), type_of(pc)) & ~SquareBB[from];
  Bitboard legal = 0;
  while (others) {
    const Square s = pop_lsb(&others);
    // A pinned twin does not count: with knights on g1 and d2, the latter pinned, g1 to f3 is
    // plain Nf3.
    if (pos.pseudo_legal(make_move(s, to)) && pos.legal(make_move(s, to))) legal |= s;
  }
  return legal;
}

}  // namespace

std::size_t write(const Position& pos, Move m, char* s) {
  const Square from = from_sq(m), to = to_sq(m);
  const PieceType pt = type_of(pos.piece_on(from));
  std::size_t n = 0;
  if (type_of(m) == CASTLING) {
    for (const char* c = to > from ? "O-O" : "O-O-O"; *c; ++c) s[n++] = *c;
    s[n] = '\0';
    return n;
  }
  const bool capture = type_of(m) == ENPASSANT || !pos.empty(to);
  if (pt == PAWN) {
    if (capture) s[n++] = char('a' + file_of(from));
  } else {
    s[n++] = PieceToSAN[pt];
    // The file when it tells the piece apart, else the rank, else both.
    if (const Bitboard others = rivals(pos, m)) {
      // Rooks on a1 and a5, the first going to a3: the rival shares the file but not the rank,
      // giving R1a3.
      if (others & file_bb(from)) {
        if (others & rank_bb(from)) s[n++] = char('a' + file_of(from));
        s[n++] = char('1' + rank_of(from));
      } else
        s[n++] = char('a' + file_of(from));
    }
  }
  if (capture) s[n++] = 'x';
  s[n++] = char('a' + file_of(to));
  s[n++] = char('1' + rank_of(to));
  if (type_of(m) == PROMOTION) {
    s[n++] = '=';
    s[n++] = PieceToSAN[promotion_type(m)];
  }
  s[n] = '\0';
  return n;
}

std::string move(Position& pos, Move m) {
  char s[8];
  std::string text(s, write(pos, m, s));
  if (pos.gives_check(m)) {
    StateInfo st;
    pos.do_move(m, st, true);
    // The opponent is to move and in check here, so an empty list means mate and not stalemate.
    text += MoveList<LEGAL>(pos).size() ? '+' : '#';
    pos.undo_move(m);
  }
  return text;
}

}  // namespace SAN
