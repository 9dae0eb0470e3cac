// One game's index entry: its tags read from the PGN text, the fixed fields packed from
// them, and its facts from a replay of the record on the scan's own board, so that the
// facts describe exactly the positions the scan will see.
#include "database/index/writer.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "board/bitboard.h"
#include "database/format/record.h"
#include "database/format/record_board.h"
#include "database/index/copies.h"

namespace Trovik::Indexing {

namespace {

// The number of a run of digits, or -1 when the text is not one (or too long).
int number_of(std::string_view t) {
  if (t.empty() || t.size() > 5)
    return -1;
  int n = 0;
  for (char c : t) {
    if (c < '0' || c > '9')
      return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
    t.remove_suffix(1);
  return t;
}

// The facts of a game as the scan's board plays its record: after each move the facts
// are brought up to date from the squares the move can change (its from- and
// to-squares, the castling king's and rook's squares, the pawn taken en passant).
class FactBoard {
 public:
  explicit FactBoard(GameFacts& facts) : f(facts), s(start()) { board.reset(); }

  // Plays move code m, the move that leads to the position at ply `ply`.
  void play(Move m, std::uint8_t ply) {
    if (type_of(m) != NORMAL)
      return play_special(m, ply);
    const Square from = from_sq(m), to = to_sq(m);
    const Piece pc = board.board[from], victim = board.board[to];
    board.play<false>(m);
    // The piece moved now stands on `to` (a code that moves nothing leaves it where it
    // stood, or moves no piece: visited[NO_PIECE] is never read); the piece taken, if
    // any, is one less of its kind.
    s.visited[pc] |= SquareBB[to];
    if (victim != NO_PIECE)
      lose(victim, ply);
    left_home(SquareBB[from] | SquareBB[to], ply);
  }

  void finish() {
    for (int k = 0; k < 10; ++k)
      f.finalCount[k] = std::uint8_t(std::min(board.count[Kinds[k]], 255));
    for (Color c : {WHITE, BLACK})
      for (PieceType pt = PAWN; pt <= KING; ++pt)
        f.visited[6 * c + pt - PAWN] = s.visited[make_piece(c, pt)];
  }

 private:
  static constexpr Piece Kinds[10] = {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN,
                                      B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN};
  // Per piece: how many a side starts with (0 for kings, which the facts do not count)
  // and the first of its slots in GameFacts::drops.
  static constexpr int Have[PIECE_NB] = {0, 8, 2, 2, 2, 1, 0, 0, 0, 8, 2, 2, 2, 1, 0, 0};
  static constexpr int Slot[PIECE_NB] = {0, 0, 8, 10, 12, 14, 0, 0, 0, 15, 23, 25, 27, 29, 0, 0};

  // What the facts keep beside the board.
  struct State {
    Bitboard visited[PIECE_NB];  // squares each piece stood on
    // Each time a kind's count falls below its floor, the kind has lost one more piece
    // (at the ply of the fall) and its floor goes one down.
    int floor[PIECE_NB];
    Bitboard home;  // pawns' start squares that still hold the pawn that started there
  };

  static const State& start() {
    static const State state = [] {
      Format::RecordBoard r;
      r.reset();
      State st;
      std::memset(&st, 0, sizeof(st));
      for (int pc = 0; pc < PIECE_NB; ++pc)
        st.floor[pc] = Have[pc];
      for (Color c : {WHITE, BLACK})
        for (PieceType pt = PAWN; pt <= KING; ++pt)
          st.visited[make_piece(c, pt)] = r.byType[pt] & r.byColor[c];
      st.home = Rank2BB | Rank7BB;
      return st;
    }();
    return state;
  }

  // Castling, en passant and promotion.
  void play_special(Move m, std::uint8_t ply) {
    const Square from = from_sq(m), to = to_sq(m);
    const Color us = board.sideToMove;
    board.play<false>(m);
    seen(to);
    f.promoted |= type_of(m) == PROMOTION;
    if (type_of(m) == CASTLING) {
      const bool kingSide = to > from;
      seen(relative_square(us, kingSide ? SQ_G1 : SQ_C1));
      seen(relative_square(us, kingSide ? SQ_F1 : SQ_D1));
    } else if (type_of(m) == ENPASSANT) {
      const int capsq = int(to) - int(pawn_push(us));
      if (capsq >= SQ_A1 && capsq <= SQ_H8)
        left_home(SquareBB[capsq], ply);
    }
    for (Piece k : Kinds)
      lose(k, ply);
    // The castling king's and rook's squares are never pawns' start squares.
    left_home(SquareBB[from] | SquareBB[to], ply);
  }

  // The piece on sq, if any, has stood there.
  void seen(Square sq) {
    if (board.board[sq] != NO_PIECE)
      s.visited[board.board[sq]] |= SquareBB[sq];
  }
  // The kind has lost a piece for each one its count is below its floor.
  void lose(Piece pc, std::uint8_t ply) {
    while (board.count[pc] < s.floor[pc])
      f.drops[Slot[pc] + Have[pc] - s.floor[pc]--] = ply;
  }
  // The pawns' start squares among `squares` that no longer hold their pawns: the pawns
  // left at this ply.
  void left_home(Bitboard squares, std::uint8_t ply) {
    for (Bitboard b = s.home & squares; b;) {
      const Square sq = pop_lsb(&b);
      const Color c = Color(sq >= SQ_A7);
      if (board.board[sq] != make_piece(c, PAWN)) {
        f.pawnLeaves[8 * c + file_of(sq)] = ply;
        s.home ^= SquareBB[sq];
      }
    }
  }

  GameFacts& f;
  State s;
  Format::RecordBoard board;
};

// Replays the record's moves and fills the facts (all but the record's place).
void fill_facts(GameFacts& f, const std::uint8_t* record, std::size_t size) {
  std::memset(&f, 0, sizeof(f));
  std::memset(f.pawnLeaves, LATE_PLY, sizeof(f.pawnLeaves));
  std::memset(f.drops, LATE_PLY, sizeof(f.drops));
  const std::size_t n = Format::record_moves(size);
  f.result = size >= 9 ? std::uint8_t(Format::record_result(record)) : 0;
  f.plies = std::uint16_t(std::min<std::size_t>(n, 0xFFFF));
  FactBoard board(f);
  std::uint8_t ply = 0;  // of the position after the move, 255 from then on
  for (std::size_t p = 0; p < n; ++p) {
    ply += ply < LATE_PLY;
    board.play(Format::record_move(record, p), ply);
  }
  board.finish();
}

}  // namespace

std::uint32_t packed_date(std::string_view text) {
  text = trimmed(text);
  const int year = number_of(text.substr(0, 4));
  if (text.size() < 4 || year <= 0)
    return 0;
  // A part is known when it is a number in range behind a dot.
  auto part = [&](std::size_t at, int most) {
    const int v = text.size() >= at + 2 && text[at - 1] == '.' ? number_of(text.substr(at, 2)) : -1;
    return v >= 1 && v <= most ? std::uint32_t(v) : 0u;
  };
  const std::uint32_t month = part(5, 12);
  const std::uint32_t day = month ? part(8, 31) : 0;
  return std::uint32_t(year) << 9 | month << 5 | day;
}

std::uint16_t packed_elo(std::string_view text) {
  const int v = number_of(trimmed(text));
  return v > 0 && v < 65536 ? std::uint16_t(v) : 0;
}

std::uint16_t packed_eco(std::string_view text) {
  text = trimmed(text);
  if (text.size() < 3 || text[0] < 'A' || text[0] > 'E')
    return 0;
  const int v = number_of(text.substr(1, 2));
  if (v < 0 || (text.size() > 3 && text[3] >= '0' && text[3] <= '9'))
    return 0;
  return std::uint16_t((text[0] - 'A' + 1) * 100 + v);
}

std::uint64_t record_hash(const void* bytes, std::size_t size) { return XXH3_64bits(bytes, size); }

IndexedGame describe_game(const char* text, const char* textEnd, std::uint64_t pgnOffset,
                          const std::uint8_t* record, std::size_t size, std::uint16_t opening) {
  IndexedGame e;
  e.opening = opening;
  fill_facts(e.facts, record, size);
  e.recordWords = size / 2;
  e.recordHash = record_hash(record, size);
  e.movesKey = moves_key(record, size);
  GameHeader& h = e.header;
  std::memset(&h, 0, sizeof(h));
  h.white = h.black = h.event = h.site = h.round = NO_STRING;
  // The game's text without the white space around it.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const char* first = text;
  const char* last = textEnd;
  while (first < last && blank(*first))
    ++first;
  // A byte order mark before the file's first game marks the file, not the game.
  if (last - first >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0)
    for (first += 3; first < last && blank(*first);)
      ++first;
  while (last > first && blank(last[-1]))
    --last;
  h.pgnOffset = pgnOffset + std::uint64_t(first - text);
  h.pgnLength = std::uint32_t(std::min<std::ptrdiff_t>(last - first, 0xFFFFFFFF));
  e.textHash = game_text_hash(first, h.pgnLength);
  e.tags = first;
  e.tagsEnd = textEnd;
  return e;
}

}  // namespace Trovik::Indexing
