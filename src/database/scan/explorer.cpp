// The opening explorer's tallies and their merge into the list of next moves.
#include "database/scan/explorer.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "board/bitboard.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/position_check.h"
#include "database/format/record_board.h"
#include "database/query/records.h"
#include "database/scan/opening_names.h"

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

void append_tally(std::string& out, const Tally& t) {
  out += "\"games\": " + std::to_string(t.games) + ", \"white wins\": " + std::to_string(t.whiteWins) +
         ", \"draws\": " + std::to_string(t.draws) + ", \"black wins\": " + std::to_string(t.blackWins);
}

namespace {

// The key of the board's position and the move m.
PositionMove key_of(const RecordBoard& b, Move m) {
  PositionMove k{};
  std::memcpy(k.byColor, b.byColor, sizeof(k.byColor));
  std::memcpy(k.byType, b.byType + PAWN, sizeof(k.byType));
  k.move = std::uint16_t(m);
  k.sideToMove = std::uint8_t(b.sideToMove);
  k.castlingRights = std::uint8_t(b.castlingRights);
  k.epSquare = std::uint8_t(b.epSquare);
  return k;
}

// True when k is the key of the board's position and the move m (read from the board, so
// that a look-up makes no key).
bool holds(const PositionMove& k, const RecordBoard& b, Move m) {
  return k.move == std::uint16_t(m) && k.sideToMove == std::uint8_t(b.sideToMove) &&
         k.castlingRights == std::uint8_t(b.castlingRights) && k.epSquare == std::uint8_t(b.epSquare) &&
         std::memcmp(k.byColor, b.byColor, sizeof(k.byColor)) == 0 &&
         std::memcmp(k.byType, b.byType + PAWN, sizeof(k.byType)) == 0;
}

// The words are multiplied each by a constant of its own, independently of each other (so
// the processor works on them at once, where one long chain of mixing steps made every
// look-up wait), and the sum is mixed once at the end.
// The hash of the board's position and the move m, read from the board itself.
std::uint64_t hash_of(const RecordBoard& b, Move m) {
  static constexpr std::uint64_t Odd[8] = {
      0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL, 0xD6E8FEB86659FD93ULL,
      0xFF51AFD7ED558CCDULL, 0xC4CEB9FE1A85EC53ULL, 0xBF58476D1CE4E5B9ULL, 0x94D049BB133111EBULL};
  std::uint64_t h = (std::uint64_t(m) | std::uint64_t(b.sideToMove) << 16 |
                     std::uint64_t(std::uint8_t(b.castlingRights)) << 24 |
                     std::uint64_t(std::uint8_t(b.epSquare)) << 32) * Odd[0];
  for (int c = 0; c < COLOR_NB; ++c)
    h += (b.byColor[c] ^ b.byColor[c] >> 29) * Odd[1 + c];
  for (int t = 0; t < QUEEN; ++t)
    h += (b.byType[PAWN + t] ^ b.byType[PAWN + t] >> 29) * Odd[3 + t];
  h ^= h >> 31;
  h *= Odd[0];
  return h ^ h >> 29;
}

// Move texts are at most 7 characters ("Qa1xb2+", "exd8=Q#", the coordinates "e7e8q"),
// so each is kept packed in a word, its first character in the lowest byte; "" is 0.
PackedText pack(const char* text, std::size_t n) {
  PackedText p = 0;
  for (std::size_t i = 0; i < n && i < sizeof(p); ++i)
    p |= PackedText(std::uint8_t(text[i])) << 8 * i;
  return p;
}

std::string unpack(PackedText p) {
  std::string text;
  for (; p; p >>= 8)
    text += char(p & 0xFF);
  return text;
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
Bitboard attackers_after(const RecordBoard& b, Color c, Square s, Bitboard occupied, Square from,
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
// check aside (board/position_check.h).
bool fit_to_play(const RecordBoard& b) {
  return !placement_fault(b.byColor[WHITE], b.byColor[BLACK], b.byType[KING], b.byType[PAWN]);
}

// The SAN of a castling move written from the scan's board, in a position fit to play:
// "O-O" or "O-O-O" where the king and the rook stand on their start squares with the right
// to castle, the squares between them are empty, no square the king stands on, crosses or
// reaches is attacked (a rook from a corner uncovers no line to it) and no check is given.
// 0 for any other castling code.
PackedText castling_san(const RecordBoard& b, Move m) {
  const Color us = b.sideToMove, them = ~us;
  const Square kfrom = from_sq(m), rfrom = to_sq(m);
  const bool kingSide = rfrom == relative_square(us, SQ_H1);
  if (m != make<CASTLING>(kfrom, rfrom) || kfrom != relative_square(us, SQ_E1) ||
      (!kingSide && rfrom != relative_square(us, SQ_A1)) || !fit_to_play(b) ||
      b.board[kfrom] != make_piece(us, KING) || b.board[rfrom] != make_piece(us, ROOK) ||
      !(b.castlingRights & (us | (kingSide ? KING_SIDE : QUEEN_SIDE))))
    return 0;
  const Bitboard occupied = b.byType[ALL_PIECES];
  const Square theirKing = lsb(b.byType[KING] & b.byColor[them]);
  const Square kto = relative_square(us, kingSide ? SQ_G1 : SQ_C1);
  const Square rto = relative_square(us, kingSide ? SQ_F1 : SQ_D1);
  if ((between_bb(kfrom, rfrom) & occupied) ||
      attackers_after(b, us, theirKing, occupied, kfrom, kfrom, KING))
    return 0;
  for (Square s = kfrom;; s += kingSide ? DELTA_E : DELTA_W) {
    if (attackers_after(b, them, s, occupied, kfrom, kfrom, KING))
      return 0;
    if (s == kto)
      break;
  }
  // Only lines through the four squares that change can give check, and a diagonal
  // through a square of the first rank has nothing behind it: the rank and files remain.
  const Bitboard after = (occupied ^ kfrom ^ rfrom) | kto | rto;
  const Bitboard rooks = ((b.byType[ROOK] & b.byColor[us]) ^ rfrom) | rto;
  if (reaching(ROOK, theirKing, rooks | (b.byType[QUEEN] & b.byColor[us]), after))
    return 0;
  return kingSide ? pack("O-O", 3) : pack("O-O-O", 5);
}

// The pieces of colour c that attack s a step away: pawns, knights and the king.
Bitboard step_attackers(const RecordBoard& b, Color c, Square s) {
  return ((StepAttacksBB[make_piece(~c, PAWN)][s] & b.byType[PAWN]) |
          (StepAttacksBB[W_KNIGHT][s] & b.byType[KNIGHT]) | (StepAttacksBB[W_KING][s] & b.byType[KING])) &
         b.byColor[c];
}

// The lines from the sliders of one colour to the square of a king: the sliders that reach
// it, and the pieces (of either colour) that stand alone between a slider and it.
struct KingLines {
  Bitboard checkers = 0, blockers = 0;
};

KingLines king_lines(const RecordBoard& b, Square k, Color sliders) {
  const Bitboard occupied = b.byType[ALL_PIECES], queens = b.byType[QUEEN];
  Bitboard snipers = ((PseudoAttacks[ROOK][k] & (b.byType[ROOK] | queens)) |
                      (PseudoAttacks[BISHOP][k] & (b.byType[BISHOP] | queens))) &
                     b.byColor[sliders];
  KingLines lines;
  while (snipers) {
    const Square s = pop_lsb(&snipers);
    const Bitboard between = between_bb(k, s) & occupied;
    if (!between)
      lines.checkers |= s;
    else if (!more_than_one(between))
      lines.blockers |= between;
  }
  return lines;
}

// The SAN of m written from the scan's board alone, for the common move that needs no
// full position: a normal move or promotion in a position fit to play that leaves its own
// king safe and gives no check. Then the text is the piece letter (with the file or rank
// of its square where another piece of its kind could legally go there too) or the pawn's
// file for a capture, "x" for a capture, the square and the promotion, exactly as
// SAN::move writes it. Castling as castling_san writes it. 0 for any other move.
PackedText plain_san(const RecordBoard& b, Move m) {
  if (type_of(m) == CASTLING)
    return castling_san(b, m);
  const Square from = from_sq(m), to = to_sq(m);
  const Color us = b.sideToMove, them = ~us;
  const Piece pc = b.board[from], captured = b.board[to];
  // A normal move's code has no promotion bits (a code with them is no move).
  if (type_of(m) == ENPASSANT || (type_of(m) == NORMAL && (m >> 12 & 3)) || !fit_to_play(b) ||
      pc == NO_PIECE || color_of(pc) != us ||
      (captured != NO_PIECE && (color_of(captured) == us || type_of(captured) == KING)))
    return 0;
  const Bitboard occupied = b.byType[ALL_PIECES];
  const Square ourKing = lsb(b.byType[KING] & b.byColor[us]), theirKing = lsb(b.byType[KING] & b.byColor[them]);
  // The position is one the full board would take (the side not to move is not in check).
  const KingLines toTheirs = king_lines(b, theirKing, us);
  if (toTheirs.checkers || step_attackers(b, us, theirKing))
    return 0;
  const PieceType pt = type_of(pc);
  const bool lastRank = rank_of(to) == relative_rank(us, RANK_8);
  if (pt == PAWN) {
    const Direction up = us == WHITE ? DELTA_N : DELTA_S;
    const bool push = to == from + up && captured == NO_PIECE;
    const bool twoSteps = to == from + 2 * up && rank_of(from) == relative_rank(us, RANK_2) &&
                          captured == NO_PIECE && b.board[from + up] == NO_PIECE;
    const bool takes = (StepAttacksBB[pc][from] & to) && captured != NO_PIECE;
    if (!(push || twoSteps || takes) || lastRank != (type_of(m) == PROMOTION))
      return 0;
  } else if (type_of(m) == PROMOTION || !reaching(pt, to, SquareBB[from], occupied))
    return 0;
  // Whether a piece other than the king may go from s to `to`: not pinned off its line,
  // and taking or blocking the one piece that gives check, if any.
  const KingLines toOurs = king_lines(b, ourKing, them);
  const Bitboard checkers = toOurs.checkers | step_attackers(b, them, ourKing);
  const Bitboard pinned = toOurs.blockers & b.byColor[us];
  auto may_go = [&](Square s) {
    if ((pinned & s) && !aligned(s, to, ourKing))
      return false;
    return !checkers ||
           (!more_than_one(checkers) && (to == lsb(checkers) || (between_bb(ourKing, lsb(checkers)) & to)));
  };
  const PieceType now = type_of(m) == PROMOTION ? promotion_type(m) : pt;
  const Bitboard after = (occupied & ~SquareBB[from]) | to;
  if (pt == KING ? attackers_after(b, them, to, after, from, to, KING) != 0 : !may_go(from))
    return 0;
  // A check (whose mark needs the full position): from `to`, or uncovered on a line
  // through `from` that the move leaves.
  const bool direct = now == PAWN     ? bool(StepAttacksBB[make_piece(us, PAWN)][to] & theirKing)
                      : now == KING   ? false
                      : now == KNIGHT ? bool(StepAttacksBB[W_KNIGHT][to] & theirKing)
                                      : reaching(now, theirKing, SquareBB[to], after) != 0;
  if (direct || ((toTheirs.blockers & from) && !aligned(from, to, theirKing)))
    return 0;
  // The other pieces of the kind that may legally go there (pawns and kings have none).
  Bitboard others = 0;
  if (pt != PAWN && pt != KING)
    for (Bitboard r = reaching(pt, to, b.byType[pt] & b.byColor[us] & ~SquareBB[from], occupied); r;) {
      const Square s = pop_lsb(&r);
      if (may_go(s))
        others |= s;
    }
  PackedText text = 0;
  int shift = 0;
  auto put = [&](char c) {
    text |= PackedText(std::uint8_t(c)) << shift;
    shift += 8;
  };
  if (pt != PAWN) {
    put(PieceToSAN[pt]);
    // The file when it tells the piece apart, else the rank, else both.
    if (others && (!(others & file_bb(from)) || (others & rank_bb(from))))
      put(char('a' + file_of(from)));
    if (others & file_bb(from))
      put(char('1' + rank_of(from)));
  } else if (captured != NO_PIECE)
    put(char('a' + file_of(from)));
  if (captured != NO_PIECE)
    put('x');
  put(char('a' + file_of(to)));
  put(char('1' + rank_of(to)));
  if (type_of(m) == PROMOTION) {
    put('=');
    put(PieceToSAN[now]);
  }
  return text;
}

// The SAN of m in the position of the board, or its coordinate text when the position
// cannot be played safely or m is not one of its legal moves, from the full board.
PackedText text_from_full_board(const RecordBoard& board, Move m) {
  StateInfo st;
  Position pos;
  pos.set(board.board, board.sideToMove, board.castlingRights, board.epSquare, &st);
  const std::string text = position_fault(pos).empty() && pos.pseudo_legal(m) && pos.legal(m)
                               ? SAN::move(pos, m)
                               : UCI::move(m, false);
  return pack(text.data(), text.size());
}

// The line of the tally's answer for a move text, a new one if need be.
std::uint32_t line_of(NextMoveTally& tally, PackedText text) {
  std::uint64_t hash = text * 0x9E3779B97F4A7C15ULL;
  hash ^= hash >> 29;
  const auto next = std::uint32_t(tally.texts.size());
  const std::uint32_t line = tally.textIds.find_or_add(
      std::uint32_t(hash >> 32), next, [&](std::uint32_t e) { return tally.texts[e] == text; });
  if (line == next) {
    tally.texts.push_back(text);
    NextMove added;
    added.move = unpack(text);
    tally.moves.push_back(std::move(added));
  }
  return line;
}

// The line of a move whose text needs the full board, found by its position and move.
// hash: hash_of(board, m).
std::uint32_t line_of_position(NextMoveTally& tally, const RecordBoard& board, Move m,
                               std::uint64_t hash) {
  const auto next = std::uint32_t(tally.count);
  const std::uint32_t e = tally.positionIds.find_or_add(
      std::uint32_t(hash >> 32), next,
      [&](std::uint32_t id) { return holds(tally.entry(id).key, board, m); });
  if (e == next) {
    const std::uint32_t line = line_of(tally, text_from_full_board(board, m));
    if (tally.count % NextMoveTally::BLOCK == 0)
      tally.blocks.emplace_back().reserve(NextMoveTally::BLOCK);
    tally.blocks.back().push_back({key_of(board, m), line});
    ++tally.count;
  }
  return tally.entry(e).text;
}

// Names the line by the position its move leads to when the game is the first one (in
// file order) seen to play it.
void name_line(NextMove& line, const RecordBoard& board, Move m, std::uint64_t record) {
  if (record < line.firstRecord) {
    line.firstRecord = record;
    line.opening = opening_after(board, m);
  }
}

}  // namespace

void tally_next_move(NextMoveTally& tally, const RecordBoard& board, Move m, GameResult result,
                     std::uint64_t record, const GameFigures* figures) {
  auto count = [&](NextMove& line) {
    line.tally.add(result);
    if (figures)
      line.figures.add(*figures, result, board.sideToMove);
  };
  if (m == MOVE_NONE) {
    count(tally.moves[line_of(tally, 0)]);
    return;
  }
  if (tally.recent.empty()) {
    tally.recent.resize(NextMoveTally::RECENT);
    tally.recentLines.resize(NextMoveTally::RECENT);
  }
  const std::uint64_t hash = hash_of(board, m);
  const std::size_t r = std::size_t(hash) & (NextMoveTally::RECENT - 1);
  if (!holds(tally.recent[r], board, m)) {
    const PackedText text = plain_san(board, m);
    tally.recentLines[r] = text ? line_of(tally, text) : line_of_position(tally, board, m, hash);
    tally.recent[r] = key_of(board, m);
  }
  NextMove& line = tally.moves[tally.recentLines[r]];
  count(line);
  name_line(line, board, m, record);
}

std::vector<NextMove> next_moves(const std::vector<const NextMoveTally*>& tallies) {
  std::map<std::string, NextMove> byText;
  for (const NextMoveTally* t : tallies)
    for (const NextMove& line : t->moves) {
      NextMove& sum = byText[line.move];
      sum.tally.add(line.tally);
      sum.figures.add(line.figures);
      if (line.firstRecord < sum.firstRecord)
        sum.firstRecord = line.firstRecord, sum.opening = line.opening;
    }
  std::vector<NextMove> list;
  for (auto& [text, line] : byText) {
    line.move = text;
    list.push_back(line);
  }
  // byText is in text order, so a stable sort by games keeps ties in text order.
  std::stable_sort(list.begin(), list.end(),
                   [](const NextMove& a, const NextMove& b) { return a.tally.games > b.tally.games; });
  return list;
}

}  // namespace Trovik
