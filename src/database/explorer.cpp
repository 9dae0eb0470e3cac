// The opening explorer's tallies and their merge into the list of next moves.
#include "database/explorer.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "board/bitboard.h"
#include "board/notation.h"
#include "board/position.h"
#include "database/replay.h"
#include "database/trovik.h"
#include "uci.h"

namespace Trovik {

void Tally::add(GameResult result, std::uint64_t count) {
  games += count;
  if (result == WHITE_WINS)
    whiteWins += count;
  else if (result == DRAWN)
    draws += count;
  else if (result == BLACK_WINS)
    blackWins += count;
}

void Tally::add(const Tally& other) {
  games += other.games;
  whiteWins += other.whiteWins;
  draws += other.draws;
  blackWins += other.blackWins;
}

bool PositionMove::operator==(const PositionMove& o) const {
  return move == o.move && sideToMove == o.sideToMove && castlingRights == o.castlingRights &&
         epSquare == o.epSquare && std::memcmp(byColor, o.byColor, sizeof(byColor)) == 0 &&
         std::memcmp(byType, o.byType, sizeof(byType)) == 0;
}

namespace {

// The words are multiplied each by a constant of its own, independently of each other (so
// the processor works on them at once, where one long chain of mixing steps made every
// look-up wait), and the sum is mixed once at the end.
std::uint64_t hash_of(const PositionMove& k) {
  static constexpr std::uint64_t Odd[8] = {
      0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL, 0xD6E8FEB86659FD93ULL,
      0xFF51AFD7ED558CCDULL, 0xC4CEB9FE1A85EC53ULL, 0xBF58476D1CE4E5B9ULL, 0x94D049BB133111EBULL};
  std::uint64_t h = (k.move | std::uint64_t(k.sideToMove) << 16 | std::uint64_t(k.castlingRights) << 24 |
                     std::uint64_t(k.epSquare) << 32) * Odd[0];
  for (int c = 0; c < COLOR_NB; ++c)
    h += (k.byColor[c] ^ k.byColor[c] >> 29) * Odd[1 + c];
  for (int t = 0; t < QUEEN; ++t)
    h += (k.byType[t] ^ k.byType[t] >> 29) * Odd[3 + t];
  h ^= h >> 31;
  h *= Odd[0];
  return h ^ h >> 29;
}

// The slot of key in the table (its own or the free one where it belongs).
std::size_t find_slot(const NextMoveTally& t, const PositionMove& key, std::uint64_t hash) {
  const std::size_t mask = t.slots.size() - 1;
  const std::uint64_t part = hash >> 32;
  for (std::size_t i = std::size_t(part) & mask;; i = (i + 1) & mask) {
    const std::uint64_t s = t.slots[i];
    if (!s || ((s >> 32) == part && t.entry(std::size_t(s & 0xFFFFFFFF) - 1).key == key))
      return i;
  }
}

// Doubles the table (at least 1024 slots), so that at most half of it is in use.
void grow(NextMoveTally& t) {
  std::vector<std::uint64_t> old(std::max<std::size_t>(1024, 2 * t.slots.size()), 0);
  old.swap(t.slots);
  const std::size_t mask = t.slots.size() - 1;
  for (std::uint64_t s : old)
    if (s) {
      std::size_t i = std::size_t(s >> 32) & mask;
      while (t.slots[i])
        i = (i + 1) & mask;
      t.slots[i] = s;
    }
}
// Of the pieces given, those of type pt that reach s through `occupied`. Sliders are
// found on the small tables of lines and of the squares between two squares rather than
// on the large ones of slider attacks, which the scan between two matches has pushed out
// of the caches.
Bitboard reaching(PieceType pt, Square s, Bitboard pieces, Bitboard occupied) {
  if (pt == KNIGHT || pt == KING)
    return StepAttacksBB[make_piece(WHITE, pt)][s] & pieces;
  Bitboard candidates = PseudoAttacks[pt][s] & pieces, seen = 0;
  while (candidates) {
    const Square x = pop_lsb(&candidates);
    if (!(between_bb(s, x) & occupied))
      seen |= x;
  }
  return seen;
}

// The pieces of colour c on the board after m (from -> to, the mover becoming `now`)
// that attack s through `occupied`.
Bitboard attackers_after(const Replay& b, Color c, Square s, Bitboard occupied, Square from,
                         Square to, PieceType now) {
  auto mine = [&](PieceType pt) {
    Bitboard p = b.byType[pt] & b.byColor[c] & ~SquareBB[from] & ~SquareBB[to];
    return pt == now && color_of(b.board[from]) == c ? p | to : p;
  };
  return (StepAttacksBB[make_piece(~c, PAWN)][s] & mine(PAWN)) | reaching(KNIGHT, s, mine(KNIGHT), occupied) |
         reaching(KING, s, mine(KING), occupied) |
         reaching(BISHOP, s, mine(BISHOP) | mine(QUEEN), occupied) |
         reaching(ROOK, s, mine(ROOK) | mine(QUEEN), occupied);
}

// True when the full board would take the position, the side not to move not being in
// check aside: one king each, at most 16 pieces a side, no pawn on the first or last rank.
bool fit_to_play(const Replay& b) {
  return b.has_kings() && popcount(b.byColor[WHITE]) <= 16 && popcount(b.byColor[BLACK]) <= 16 &&
         !(b.byType[PAWN] & (Rank1BB | Rank8BB));
}

// The SAN of a castling move written from the scan's board, in a position fit to play:
// "O-O" or "O-O-O" where the king and the rook stand on their start squares with the right
// to castle, the squares between them are empty, no square the king stands on, crosses or
// reaches is attacked (a rook from a corner uncovers no line to it) and no check is given.
// Empty for any other castling code.
std::string castling_san(const Replay& b, Move m) {
  const Color us = b.sideToMove, them = ~us;
  const Square kfrom = from_sq(m), rfrom = to_sq(m);
  const bool kingSide = rfrom == relative_square(us, SQ_H1);
  if (m != make<CASTLING>(kfrom, rfrom) || kfrom != relative_square(us, SQ_E1) ||
      (!kingSide && rfrom != relative_square(us, SQ_A1)) || !fit_to_play(b) ||
      b.board[kfrom] != make_piece(us, KING) || b.board[rfrom] != make_piece(us, ROOK) ||
      !(b.castlingRights & (us | (kingSide ? KING_SIDE : QUEEN_SIDE))))
    return "";
  const Bitboard occupied = b.byType[ALL_PIECES];
  const Square theirKing = lsb(b.byType[KING] & b.byColor[them]);
  const Square kto = relative_square(us, kingSide ? SQ_G1 : SQ_C1);
  const Square rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
  if ((between_bb(kfrom, rfrom) & occupied) ||
      attackers_after(b, us, theirKing, occupied, kfrom, kfrom, KING))
    return "";
  for (Square s = kfrom;; s += kingSide ? DELTA_E : DELTA_W) {
    if (attackers_after(b, them, s, occupied, kfrom, kfrom, KING))
      return "";
    if (s == kto)
      break;
  }
  // Only lines through the four squares that change can give check, and a diagonal
  // through a square of the first rank has nothing behind it: the rank and files remain.
  const Bitboard after = (occupied ^ kfrom ^ rfrom) | kto | rto;
  const Bitboard rooks = ((b.byType[ROOK] & b.byColor[us]) ^ rfrom) | rto;
  if (reaching(ROOK, theirKing, rooks | (b.byType[QUEEN] & b.byColor[us]), after))
    return "";
  return kingSide ? "O-O" : "O-O-O";
}

// The SAN of m written from the scan's board alone, for the common move that needs no
// full position: a normal move or promotion in a position fit to play that leaves its own
// king safe and gives no check. Then the text is the piece letter (with the file or rank
// of its square where another piece of its kind could legally go there too) or the pawn's
// file for a capture, "x" for a capture, the square and the promotion, exactly as
// SAN::move writes it. Castling as castling_san
// writes it. Empty for any other move.
std::string plain_san(const Replay& b, Move m) {
  if (type_of(m) == CASTLING)
    return castling_san(b, m);
  const Square from = from_sq(m), to = to_sq(m);
  const Color us = b.sideToMove, them = ~us;
  const Piece pc = b.board[from], captured = b.board[to];
  // A normal move's code has no promotion bits (a code with them is no move).
  if (type_of(m) == ENPASSANT || (type_of(m) == NORMAL && (m >> 12 & 3)) || !fit_to_play(b) ||
      pc == NO_PIECE || color_of(pc) != us ||
      (captured != NO_PIECE && (color_of(captured) == us || type_of(captured) == KING)))
    return "";
  const Bitboard occupied = b.byType[ALL_PIECES];
  const Square ourKing = lsb(b.byType[KING] & b.byColor[us]), theirKing = lsb(b.byType[KING] & b.byColor[them]);
  // The position is one the full board would take (the side not to move is not in check).
  if (attackers_after(b, us, theirKing, occupied, from, from, type_of(pc)))
    return "";
  const PieceType pt = type_of(pc);
  const bool lastRank = rank_of(to) == relative_rank(us, RANK_8);
  if (pt == PAWN) {
    const Direction up = us == WHITE ? DELTA_N : DELTA_S;
    const bool push = to == from + up && captured == NO_PIECE;
    const bool twoSteps = to == from + 2 * up && rank_of(from) == relative_rank(us, RANK_2) &&
                          captured == NO_PIECE && b.board[from + up] == NO_PIECE;
    const bool takes = (StepAttacksBB[pc][from] & to) && captured != NO_PIECE;
    if (!(push || twoSteps || takes) || lastRank != (type_of(m) == PROMOTION))
      return "";
  } else if (type_of(m) == PROMOTION || !reaching(pt, to, SquareBB[from], occupied))
    return "";
  const PieceType now = type_of(m) == PROMOTION ? promotion_type(m) : pt;
  const Bitboard after = (occupied & ~SquareBB[from]) | to;
  if (attackers_after(b, them, pt == KING ? to : ourKing, after, from, to, now) ||
      attackers_after(b, us, theirKing, after, from, to, now))
    return "";  // not legal, or a check (whose mark needs the full position)
  // The other pieces of the kind that may legally go there (pawns and kings have none).
  Bitboard others = 0;
  if (pt != PAWN && pt != KING)
    for (Bitboard r = reaching(pt, to, b.byType[pt] & b.byColor[us] & ~SquareBB[from], occupied); r;) {
      const Square s = pop_lsb(&r);
      if (!attackers_after(b, them, ourKing, (occupied & ~SquareBB[s]) | to, s, to, pt))
        others |= s;
    }
  char text[8];
  std::size_t n = 0;
  if (pt != PAWN) {
    text[n++] = PieceToSAN[pt];
    // The file when it tells the piece apart, else the rank, else both.
    if (others && (!(others & file_bb(from)) || (others & rank_bb(from))))
      text[n++] = char('a' + file_of(from));
    if (others & file_bb(from))
      text[n++] = char('1' + rank_of(from));
  } else if (captured != NO_PIECE)
    text[n++] = char('a' + file_of(from));
  if (captured != NO_PIECE)
    text[n++] = 'x';
  text[n++] = char('a' + file_of(to));
  text[n++] = char('1' + rank_of(to));
  if (type_of(m) == PROMOTION) {
    text[n++] = '=';
    text[n++] = PieceToSAN[now];
  }
  return std::string(text, n);
}

// The SAN of m in the position of the board, or its coordinate text when the position
// cannot be played safely or m is not one of its legal moves.
std::string move_text(const Replay& board, Move m) {
  if (std::string text = plain_san(board, m); !text.empty())
    return text;
  StateInfo st;
  Position pos;
  pos.set(board.board, board.sideToMove, board.castlingRights, board.epSquare, &st);
  if (UCI::position_fault(pos).empty() && pos.pseudo_legal(m) && pos.legal(m))
    return SAN::move(pos, m);
  return UCI::move(m, false);
}

// The line of the tally's answer for a move text, a new one if need be.
std::uint32_t line_of(NextMoveTally& tally, std::string text) {
  const auto [at, added] = tally.lines.try_emplace(text, std::uint32_t(tally.moves.size()));
  if (added)
    tally.moves.push_back({std::move(text), {}});
  return at->second;
}

}  // namespace

void tally_next_move(NextMoveTally& tally, const Replay& board, Move m, GameResult result) {
  PositionMove key{};
  if (m != MOVE_NONE) {
    std::memcpy(key.byColor, board.byColor, sizeof(key.byColor));
    std::memcpy(key.byType, board.byType + PAWN, sizeof(key.byType));
    key.move = std::uint16_t(m);
    key.sideToMove = std::uint8_t(board.sideToMove);
    key.castlingRights = std::uint8_t(board.castlingRights);
    key.epSquare = std::uint8_t(board.epSquare);
  }
  if (!tally.last || !(tally.entry(tally.last - 1).key == key)) {
    if (2 * (tally.count + 1) > tally.slots.size())
      grow(tally);
    const std::uint64_t hash = hash_of(key);
    const std::size_t i = find_slot(tally, key, hash);
    if (!tally.slots[i]) {
      const std::uint32_t line = line_of(tally, m != MOVE_NONE ? move_text(board, m) : std::string());
      if (tally.count % NextMoveTally::BLOCK == 0)
        tally.blocks.emplace_back().reserve(NextMoveTally::BLOCK);
      tally.blocks.back().push_back({key, line});
      ++tally.count;
      tally.slots[i] = (hash >> 32) << 32 | tally.count;
    }
    tally.last = std::size_t(tally.slots[i] & 0xFFFFFFFF);
  }
  tally.moves[tally.entry(tally.last - 1).text].tally.add(result);
}

std::vector<NextMove> next_moves(const std::vector<const NextMoveTally*>& tallies) {
  std::map<std::string, Tally> byText;
  for (const NextMoveTally* t : tallies)
    for (const NextMove& line : t->moves)
      byText[line.move].add(line.tally);
  std::vector<NextMove> list;
  for (const auto& [text, tally] : byText)
    list.push_back({text, tally});
  // byText is in text order, so a stable sort by games keeps ties in text order.
  std::stable_sort(list.begin(), list.end(),
                   [](const NextMove& a, const NextMove& b) { return a.tally.games > b.tally.games; });
  return list;
}

}  // namespace Trovik
