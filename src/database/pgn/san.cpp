// SAN move decoding: candidate moves of the word's piece kind, an exact pass, two
// lenient passes and the look-ahead. The look-ahead replays the rest of the game once
// per candidate; its nesting depth and its number of decoded words per game are
// bounded, so a crafted game cannot make it exponential.
#include "database/pgn/san.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "database/format/record.h"

namespace Trovik::Pgn {

Position RootPos;

namespace {

constexpr int MAX_LOOKAHEAD_DEPTH = 4;
constexpr std::size_t REPLAY_STATES = Format::MAX_GAME_MOVES + 2;

// The decoder's state: one per thread, as "make" decodes games on several threads.
struct LookAhead {
  bool strict = false;      // accept exact SAN only (while candidates are compared)
  int depth = 0;            // replays in progress
  std::int64_t budget = 0;  // replays and decoded words left for the current game
  std::int64_t given = 0;   // the current game's budget at its start
};
thread_local LookAhead Ahead;

// The state records of the replays at one nesting level, allocated once per thread.
StateInfo* replay_states(int level) {
  thread_local std::vector<StateInfo> pool(MAX_LOOKAHEAD_DEPTH * REPLAY_STATES);
  return pool.data() + std::size_t(level) * REPLAY_STATES;
}

Bitboard shift_by(Bitboard b, Direction d) {
  switch (d) {
    case DELTA_N: return shift<DELTA_N>(b);
    case DELTA_S: return shift<DELTA_S>(b);
    case DELTA_NE: return shift<DELTA_NE>(b);
    case DELTA_NW: return shift<DELTA_NW>(b);
    case DELTA_SE: return shift<DELTA_SE>(b);
    case DELTA_SW: return shift<DELTA_SW>(b);
    default: return 0;
  }
}

// True when the castling move m is written by the word (0-0, o-o or O-O forms).
bool castling_matches(Move m, const char* w) {
  const bool kingSide = to_sq(m) > from_sq(m);
  const char* form = w[0] == '0'   ? (kingSide ? "0-0" : "0-0-0")
                     : w[0] == 'o' ? (kingSide ? "o-o" : "o-o-o")
                                   : (kingSide ? "O-O" : "O-O-O");
  const std::size_t n = std::strlen(form);
  return std::strncmp(w, form, n) == 0 && (w[n] == '\0' || w[n] == '+' || w[n] == '#');
}

// Compares a built move text with a word: the first three characters, then the rest of
// the built text when both are long enough.
bool text_matches(const char* built, std::size_t len, const char* w) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (built[i] != w[i])
      return false;
    if (w[i] == '\0')
      return true;
  }
  if (len > 2 && w[3] != '\0')
    for (std::size_t i = 3; i < len; ++i)
      if (w[i] != built[i])
        return false;
  return true;
}

// Appends the destination square of m.
std::size_t put_square(char* s, std::size_t n, Square sq) {
  s[n++] = char('a' + file_of(sq));
  s[n++] = char('1' + rank_of(sq));
  return n;
}

// Writes the disambiguation of a piece on `from` among `others` (same kind, same target).
std::size_t put_disambiguation(char* s, std::size_t n, Square from, Bitboard others,
                               bool rankWanted) {
  if (!others)
    return n;
  if ((others & file_bb(from)) || rankWanted) {
    if (others & rank_bb(from))
      s[n++] = char('a' + file_of(from));
    s[n++] = char('1' + rank_of(from));
  } else
    s[n++] = char('a' + file_of(from));
  return n;
}

// True when m matches the word exactly.
bool is_exact_san(const Position& pos, Move m, const char* w) {
  if (type_of(m) == CASTLING)
    return castling_matches(m, w);
  char s[16];
  const std::size_t n = SAN::write(pos, m, s);
  return text_matches(s, n, w);
}

// True when the word names a piece and its destination only ("Nf3", "Qd8+"): then the
// candidates are the pieces of that kind that reach the square, and when there is one, it
// needs no disambiguation and the word is its exact SAN.
bool plain_piece_word(const char* w, std::size_t len) {
  if (!std::strchr("NBRQK", w[0]) || w[0] == '\0')
    return false;
  return len == 3 || (len == 4 && w[3] == '+');
}

// The squares a word may name as a move's destination where its exact SAN must be
// found whole in the word: a text matches a word of 4 or more characters only as its
// prefix, and one of 2 or fewer only in full. Words of 3 characters match longer texts
// that they begin (a truncated "exd" or "Nbd"): every square is possible for them.
Bitboard named_destinations(const char* w, std::size_t len) {
  if (len == 3)
    return ~Bitboard(0);
  Bitboard b = 0;
  for (std::size_t k = 0; k + 1 < len; ++k)
    if (const Square s = square_of(w[k], w[k + 1]); s != SQ_NONE)
      b |= s;
  return b;
}

// True when the word is the coordinate text of m, optionally with "-" or "x" after the
// from-square (e2e4, e2-e4, e2xe4, e7e8q; castling as the king's two-square step).
bool coordinate_matches(Move m, const char* w) {
  const std::string s = UCI::move(m, false);
  if (s == w)
    return true;
  return std::strlen(w) == s.size() + 1 && (w[2] == '-' || w[2] == 'x') &&
         s.compare(0, 2, w, 2) == 0 && s.compare(2, std::string::npos, w + 3) == 0;
}

// Appends the four promotions of the pawn move from -> to.
int add_promotions(Move* list, int n, Square from, Square to) {
  for (PieceType pt : {QUEEN, ROOK, BISHOP, KNIGHT})
    list[n++] = make<PROMOTION>(from, to, pt);
  return n;
}

// Pawn candidates: captures onto the square after "x" in second place, or pushes onto
// the file of the first character; in generation order, promotions included.
int pawn_candidates(const Position& pos, const char* w, std::size_t len, Move* list) {
  const Color us = pos.side_to_move(), them = ~us;
  const Direction up = pawn_push(us);
  const Direction right = us == WHITE ? DELTA_NE : DELTA_SW;
  const Direction left = us == WHITE ? DELTA_NW : DELTA_SE;
  const Bitboard rank7 = us == WHITE ? Rank7BB : Rank2BB;
  const Bitboard rank3 = us == WHITE ? Rank3BB : Rank6BB;
  const Bitboard pawns = pos.pieces(us, PAWN);
  const Bitboard on7 = pawns & rank7, not7 = pawns & ~rank7;
  const Bitboard emptySquares = ~pos.pieces();
  int n = 0;
  if (std::memchr(w, 'x', len)) {
    if (w[1] != 'x')
      return 0;
    const Square t = square_of(w[2], w[3]);
    if (t == SQ_NONE)
      return 0;
    const Bitboard target = pos.pieces(them) & t;
    for (Direction d : {right, left})
      if (shift_by(on7, d) & target)
        n = add_promotions(list, n, t - d, t);
    for (Direction d : {right, left})
      if (shift_by(not7, d) & target)
        list[n++] = make_move(t - d, t);
    if (pos.ep_square() == t) {
      Bitboard b = not7 & pos.attacks_from_pawn(t, them);
      while (b)
        list[n++] = make<ENPASSANT>(pop_lsb(&b), t);
    }
    return n;
  }
  if (w[0] < 'a' || w[0] > 'h')
    return 0;
  const Bitboard file = file_bb(File(w[0] - 'a'));
  const Bitboard b1 = shift_by(not7, up) & emptySquares;
  Bitboard b2 = shift_by(b1 & rank3, up) & emptySquares & file;
  Bitboard single = b1 & file;
  while (single) {
    const Square t = pop_lsb(&single);
    list[n++] = make_move(t - up, t);
  }
  while (b2) {
    const Square t = pop_lsb(&b2);
    list[n++] = make_move(t - up - up, t);
  }
  Bitboard promo = shift_by(on7, up) & emptySquares & file;
  while (promo) {
    const Square t = pop_lsb(&promo);
    n = add_promotions(list, n, t - up, t);
  }
  return n;
}

// The candidate moves of a word (pseudo-legal or nearly so; callers test is_playable).
int candidates(const Position& pos, const char* w, std::size_t len, Move* list) {
  const Color us = pos.side_to_move();
  int n = 0;
  PieceType pt;
  switch (w[0]) {
    case '0': case 'O': case 'o':
      for (CastlingSide side : {KING_SIDE, QUEEN_SIDE}) {
        const CastlingRight cr = us | side;
        if (pos.can_castle(cr))
          list[n++] = make<CASTLING>(pos.square(us, KING), pos.castling_rook_square(cr));
      }
      return n;
    case 'N': pt = KNIGHT; break;
    case 'B': pt = BISHOP; break;
    case 'R': pt = ROOK; break;
    case 'Q': pt = QUEEN; break;
    case 'K': pt = KING; break;
    default: return pawn_candidates(pos, w, len, list);
  }
  Bitboard target = std::memchr(w, 'x', len) ? pos.pieces(~us) : ~pos.pieces();
  if (len == 3 || (len == 4 && w[3] == '+')) {
    const Square s = square_of(w[1], w[2]);
    target &= s == SQ_NONE ? 0 : SquareBB[s];
  }
  for (const Square* sq = pos.squares(us, pt); *sq != SQ_NONE; ++sq) {
    Bitboard b = pos.attacks_from(pt, *sq) & target;
    while (b)
      list[n++] = make_move(*sq, pop_lsb(&b));
  }
  return n;
}

// True when a piece of colour c attacks the square s on the board as it stands; sliders
// are found by the squares between, which needs no attack table.
bool attacked(const Position& pos, Square s, Color c) {
  if ((pos.attacks_from_pawn(s, ~c) & pos.pieces(c, PAWN)) |
      (StepAttacksBB[W_KNIGHT][s] & pos.pieces(c, KNIGHT)) |
      (StepAttacksBB[W_KING][s] & pos.pieces(c, KING)))
    return true;
  for (Bitboard b = ((PseudoAttacks[ROOK][s] & pos.pieces(ROOK, QUEEN)) |
                     (PseudoAttacks[BISHOP][s] & pos.pieces(BISHOP, QUEEN))) &
                    pos.pieces(c);
       b;)
    if (!(between_bb(s, pop_lsb(&b)) & pos.pieces()))
      return true;
  return false;
}

// True when the move m, built to be pseudo-legal outside check, may be played: the
// legality test, with a king's destination tested as that test does (on the board with
// the king still on its square).
bool built_move_playable(const Position& pos, Move m) {
  if (pos.checkers())
    return is_playable(pos, m);
  if (type_of(pos.piece_on(from_sq(m))) == KING && type_of(m) == NORMAL)
    return !attacked(pos, to_sq(m), ~pos.side_to_move());
  return pos.legal(m);
}

// The move of the most frequent word shapes, found without building move texts: a pawn
// push ("e4"), a pawn capture that is no promotion ("exd5") and a piece move that names
// its destination, perhaps after one file or rank ("Nf3", "Nxe5", "Rfe1", "N1xd2").
// Such a word is the exact SAN of a move only when that move is playable and its
// disambiguation, from the other playable moves of its kind to the square, is what the
// word says; no other move has that text, nor one that the word begins with. MOVE_NONE
// when the word has another shape or no move fits, so that the full decoder takes it.
Move common_word_move(const Position& pos, const char* w, std::size_t len) {
  const Color us = pos.side_to_move();
  const Direction up = pawn_push(us);
  if (len == 2) {
    const Square to = square_of(w[0], w[1]);
    if (to == SQ_NONE || !pos.empty(to) || relative_rank(us, to) < RANK_3 ||
        relative_rank(us, to) == RANK_8)
      return MOVE_NONE;
    const Bitboard pawns = pos.pieces(us, PAWN);
    Square from = to - up;
    if (!(pawns & from)) {
      if (relative_rank(us, to) != RANK_4 || !pos.empty(from) || !(pawns & (from - up)))
        return MOVE_NONE;
      from = from - up;
    }
    const Move m = make_move(from, to);
    return built_move_playable(pos, m) ? m : MOVE_NONE;
  }
  if (len < 3 || len > 5)
    return MOVE_NONE;
  const Square to = square_of(w[len - 2], w[len - 1]);
  const bool capture = len >= 4 && w[len - 3] == 'x';
  const std::size_t named = len - 3 - capture;  // the characters telling the piece apart
  if (to == SQ_NONE || named > 1 || capture != bool(pos.pieces(~us) & to) ||
      (!capture && !pos.empty(to)))
    return MOVE_NONE;
  if (w[0] >= 'a' && w[0] <= 'h') {
    if (!capture || named || relative_rank(us, to) < RANK_3 || relative_rank(us, to) == RANK_8 ||
        std::abs(w[0] - w[2]) != 1)
      return MOVE_NONE;
    const Square from = make_square(File(w[0] - 'a'), rank_of(to - up));
    const Move m = make_move(from, to);
    return (pos.pieces(us, PAWN) & from) && built_move_playable(pos, m) ? m : MOVE_NONE;
  }
  PieceType pt;
  switch (w[0]) {
    case 'N': pt = KNIGHT; break;
    case 'B': pt = BISHOP; break;
    case 'R': pt = ROOK; break;
    case 'Q': pt = QUEEN; break;
    case 'K': pt = KING; break;
    default: return MOVE_NONE;
  }
  const char by = named ? w[1] : '\0';
  if (named && !(by >= 'a' && by <= 'h') && !(by >= '1' && by <= '8'))
    return MOVE_NONE;
  // The pieces that may play to the square: sliders reach it by the squares between,
  // which needs no attack table.
  const bool slider = pt != KNIGHT && pt != KING;
  Bitboard playable = 0;
  for (Bitboard b = pos.pieces(us, pt) & (slider ? PseudoAttacks[pt][to]
                                                  : StepAttacksBB[make_piece(WHITE, pt)][to]);
       b;) {
    const Square from = pop_lsb(&b);
    if ((!slider || !(between_bb(from, to) & pos.pieces())) &&
        built_move_playable(pos, make_move(from, to)))
      playable |= from;
  }
  if (!by)
    return playable && !more_than_one(playable) ? make_move(lsb(playable), to) : MOVE_NONE;
  // The one character of disambiguation SAN gives a piece: its file, or its rank when
  // another piece stands on that file (both when one more shares its rank too).
  for (Bitboard b = playable; b;) {
    const Square from = pop_lsb(&b);
    const Bitboard others = playable & ~SquareBB[from];
    if (others && !((others & file_bb(from)) && (others & rank_bb(from))) &&
        by == ((others & file_bb(from)) ? char('1' + rank_of(from)) : char('a' + file_of(from))))
      return make_move(from, to);
  }
  return MOVE_NONE;
}

// Chooses among the candidates by replaying the rest of the game with each of them.
Move look_ahead(const Position& pos, const Move* list, int n, const char* w, const char* end) {
  Ahead.strict = true;
  Move best = MOVE_NONE;
  const char* reached = nullptr;
  for (int i = 0; i < n; ++i)
    if (is_playable(pos, list[i])) {
      const char* p = play_game(pos, list[i], w, end);
      if (best == MOVE_NONE || p > reached) {
        best = list[i];
        reached = p;
      }
    }
  Ahead.strict = false;
  if (best == MOVE_NONE || (reached != end && play_game(pos, best, w, end) != end))
    return MOVE_NONE;
  return best;
}

}  // namespace

void start_game_budget(std::size_t words) {
  Ahead.budget = Ahead.given = 4096 + 32 * std::int64_t(words);
}

std::int64_t look_ahead_work() {
  return Ahead.given - std::max<std::int64_t>(Ahead.budget, 0);
}

bool is_playable(const Position& pos, Move m) {
  return pos.pseudo_legal(m) && pos.legal(m);
}

const char* play_game(const Position& pos, Move m, const char* w, const char* end) {
  if (Ahead.depth >= MAX_LOOKAHEAD_DEPTH || --Ahead.budget < 0)
    return w;
  w += std::strlen(w) + 1;
  if (w >= end)
    return end;
  StateInfo* st = replay_states(Ahead.depth++);
  Position p;
  p.set(pos.fen(), false, st, RootPos.this_thread());
  p.do_move_lean(m, st[1]);
  std::size_t k = 2, ignored = 0;
  std::size_t len;
  for (; w < end; w += len + 1) {
    len = std::strlen(w);
    if (--Ahead.budget < 0 || k >= REPLAY_STATES)
      break;
    const Move next = san_to_move(p, w, len, end, ignored);
    if (next == MOVE_NONE || (next == MOVE_NULL && p.checkers()))
      break;
    if (next == MOVE_NULL)
      p.do_null_move(st[k++]);
    else
      p.do_move_lean(next, st[k++]);
  }
  --Ahead.depth;
  return w < end ? w : end;
}

bool move_is_san(const Position& pos, Move m, const char* w) {
  if (type_of(m) == CASTLING)
    return castling_matches(m, w);
  const Square from = from_sq(m), to = to_sq(m);
  const PieceType pt = type_of(pos.piece_on(from));
  const bool hasX = std::strchr(w, 'x') != nullptr;
  char s[16];
  std::size_t n = 0;
  if (pt == PAWN) {
    if (type_of(m) == ENPASSANT || !pos.empty(to)) {
      s[n++] = char('a' + file_of(from));
      if (hasX)
        s[n++] = 'x';
    }
  } else {
    s[n++] = PieceToSAN[pt];
    const Bitboard others = pos.attackers_to(to) & pos.pieces(pos.side_to_move(), pt) & ~SquareBB[from];
    n = put_disambiguation(s, n, from, others, static_cast<signed char>(w[1]) < '9');
    if (hasX)
      s[n++] = 'x';
  }
  n = put_square(s, n, to);
  if (type_of(m) == PROMOTION)
    s[n++] = PieceToSAN[promotion_type(m)];
  s[n] = '\0';
  return text_matches(s, n, w);
}

Move san_to_move(const Position& pos, const char* w, std::size_t len, const char* end,
                 std::size_t& corrected) {
  if (w[0] == '-')
    return MOVE_NULL;
  if (const Move m = common_word_move(pos, w, len); m != MOVE_NONE)
    return m;
  Move list[MAX_MOVES];
  const int n = candidates(pos, w, len, list);
  if (n == 1 && plain_piece_word(w, len) && is_playable(pos, list[0]))
    return list[0];
  const Bitboard named = named_destinations(w, len);
  for (int i = 0; i < n; ++i)
    if ((type_of(list[i]) == CASTLING || (named & to_sq(list[i]))) &&
        is_exact_san(pos, list[i], w) && is_playable(pos, list[i]))
      return list[i];
  if (Ahead.strict)
    return MOVE_NONE;
  ++corrected;
  for (int i = 0; i < n; ++i)
    if (move_is_san(pos, list[i], w) && is_playable(pos, list[i]))
      return list[i];
  for (const ExtMove& m : MoveList<LEGAL>(pos))
    if (move_is_san(pos, m, w) || coordinate_matches(m, w))
      return m;
  const Move m = n > 0 ? look_ahead(pos, list, n, w, end) : MOVE_NONE;
  if (m == MOVE_NONE)
    --corrected;
  return m;
}

}  // namespace Trovik::Pgn
