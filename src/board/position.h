// The chess position: the board in redundant forms (piece per square,
// bitboards by type and colour, piece lists), castling bookkeeping, side to
// move and counters, plus a pointer to the current StateInfo, the per-ply
// record of hash keys and everything else a move changes. Also the Zobrist
// keys, FEN reading and writing, making and unmaking moves, and the legality,
// check, exchange and draw tests the search asks of a position.
#ifndef VELTRANE_BOARD_POSITION_H
#define VELTRANE_BOARD_POSITION_H

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <ostream>
#include <string>

#include "board/bitboard.h"
#include "board/types.h"

class Thread;

// The standard start position.
constexpr const char* StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace Zobrist {

extern Key psq[PIECE_NB][SQUARE_NB];
extern Key enpassant[FILE_NB];
extern Key castling[CASTLING_RIGHT_NB];
extern Key side;
extern Key noPawns;

}  // namespace Zobrist

extern const char PieceToChar[];
extern const char PieceToSAN[];

// The per-ply record of a position. The fields up to epSquare are copied
// from the previous record when a move is made; the rest are recomputed.
struct StateInfo {
  Key pawnKey;
  Key materialKey;
  Value nonPawnMaterial[COLOR_NB];
  int castlingRights;
  int rule50;
  int pliesFromNull;
  Score psq;
  Square epSquare;

  Key key;
  Bitboard checkersBB;
  Piece capturedPiece;
  StateInfo* previous;
  Bitboard blockersForKing[COLOR_NB];
  Bitboard pinnersForKing[COLOR_NB];
  Bitboard checkSquares[PIECE_TYPE_NB];
};

// True when the position of st occurred before since the last irreversible
// move (looking back as far as its fifty-move and null-move counters allow).
bool repeats_earlier(const StateInfo* st);

// The caller-owned list of game-move records; a deque never moves its elements.
using StateListPtr = std::unique_ptr<std::deque<StateInfo>>;

class Position {
 public:
  // Fills the Zobrist tables; runs once at start-up after Bitboards::init.
  static void init();

  Position() = default;
  Position(const Position&) = delete;
  Position& operator=(const Position&) = delete;

  // Set-up and text.
  Position& set(const std::string& fenStr, bool isChess960, StateInfo* si, Thread* th,
                bool placementOnly = false);
  Position& set(const std::string& code, Color c, StateInfo* si);
  // The position of these pieces, the side to move and the castling rights (kept where
  // king and rook stand on their start squares) and en-passant square (kept where a
  // capture on it is possible) given, move counters 0 and 1: the position of its FEN.
  Position& set(const Piece (&squares)[SQUARE_NB], Color sideToMove, int castlingRights,
                Square epSquare, StateInfo* si);
  // A copy of pos as it stands, without the records of the moves before; its state in si.
  Position& set(const Position& pos, StateInfo* si);
  std::string fen() const;
  void flip();

  // Position queries.
  Bitboard pieces() const { return byTypeBB[ALL_PIECES]; }
  Bitboard pieces(PieceType pt) const { return byTypeBB[pt]; }
  Bitboard pieces(PieceType pt1, PieceType pt2) const { return byTypeBB[pt1] | byTypeBB[pt2]; }
  Bitboard pieces(Color c) const { return byColorBB[c]; }
  Bitboard pieces(Color c, PieceType pt) const { return byColorBB[c] & byTypeBB[pt]; }
  Bitboard pieces(Color c, PieceType pt1, PieceType pt2) const {
    return byColorBB[c] & (byTypeBB[pt1] | byTypeBB[pt2]);
  }
  Piece piece_on(Square s) const { return board[s]; }
  Square ep_square() const { return st->epSquare; }
  bool empty(Square s) const { return board[s] == NO_PIECE; }
  int count(Color c, PieceType pt) const { return pieceCount[make_piece(c, pt)]; }
  const Square* squares(Color c, PieceType pt) const { return pieceList[make_piece(c, pt)]; }
  Square square(Color c, PieceType pt) const { return pieceList[make_piece(c, pt)][0]; }

  // Castling.
  int can_castle(int cr) const { return st->castlingRights & cr; }
  bool castling_impeded(CastlingRight cr) const { return byTypeBB[ALL_PIECES] & castlingPath[cr]; }
  Square castling_rook_square(CastlingRight cr) const { return castlingRookSquare[cr]; }

  // Checking.
  Bitboard checkers() const { return st->checkersBB; }
  Bitboard discovered_check_candidates() const {
    return st->blockersForKing[~sideToMove] & pieces(sideToMove);
  }
  Bitboard pinned_pieces(Color c) const { return st->blockersForKing[c] & pieces(c); }
  Bitboard check_squares(PieceType pt) const { return st->checkSquares[pt]; }

  // Attacks to and from a given square.
  Bitboard attackers_to(Square s) const { return attackers_to(s, byTypeBB[ALL_PIECES]); }
  Bitboard attackers_to(Square s, Bitboard occ) const;
  Bitboard attacks_from_pawn(Square s, Color c) const {
    return StepAttacksBB[make_piece(c, PAWN)][s];
  }
  template <PieceType Pt> Bitboard attacks_from(Square s) const {
    return attacks_bb<Pt>(s, byTypeBB[ALL_PIECES]);
  }
  Bitboard attacks_from(PieceType pt, Square s) const {
    return attacks_bb(make_piece(WHITE, pt), s, byTypeBB[ALL_PIECES]);
  }
  Bitboard slider_blockers(Bitboard sliders, Square s, Bitboard& pinners) const;

  // Properties of moves.
  bool legal(Move m) const;
  bool pseudo_legal(Move m) const;
  bool capture(Move m) const {
    return (!empty(to_sq(m)) && type_of(m) != CASTLING) || type_of(m) == ENPASSANT;
  }
  bool capture_or_promotion(Move m) const {
    return type_of(m) != NORMAL ? type_of(m) != CASTLING : !empty(to_sq(m));
  }
  bool gives_check(Move m) const;
  Piece moved_piece(Move m) const { return board[from_sq(m)]; }
  Piece captured_piece() const { return st->capturedPiece; }

  // Making and unmaking moves.
  void do_move(Move m, StateInfo& newSt, bool givesCheck);
  // Plays a legal move for a reader of recorded games: board, castling rights, en-passant
  // square, the position's key, counters, checkers and the pinned pieces of the side to
  // move are kept, not the other hash keys, material, score or the rest of the check
  // information (so neither gives_check nor the search may be used on the position
  // afterwards).
  void do_move_lean(Move m, StateInfo& newSt);
  // As do_move_lean, but the position's key is not brought up to date: from this move on
  // it is wrong, for the rest of the game, so key() may no longer be read.
  void do_move_lean_unkeyed(Move m, StateInfo& newSt);
  void undo_move(Move m);
  void do_null_move(StateInfo& newSt);
  void undo_null_move();

  // Static exchange evaluation as a threshold test.
  bool see_ge(Move m, Value threshold) const;

  // Hash keys.
  Key key() const { return st->key; }
  Key key_after(Move m) const;
  Key material_key() const { return st->materialKey; }
  Key pawn_key() const { return st->pawnKey; }

  // Other properties.
  Color side_to_move() const { return sideToMove; }
  int game_ply() const { return gamePly; }
  bool is_chess960() const { return chess960; }
  Thread* this_thread() const { return thisThread; }
  std::uint64_t nodes_searched() const { return nodes.load(std::memory_order_relaxed); }
  bool is_draw() const;
  int rule50_count() const { return st->rule50; }
  const StateInfo* state() const { return st; }
  Score psq_score() const { return st->psq; }
  Value non_pawn_material(Color c) const { return st->nonPawnMaterial[c]; }

 private:
  void clear(StateInfo* si);
  void set_en_passant(Square ep);
  void set_castling_right(Color c, Square rfrom);
  void set_state(StateInfo* si) const;
  void set_check_info(StateInfo* si) const;

  void put_piece(Piece pc, Square s);
  void remove_piece(Piece pc, Square s);
  void move_piece(Piece pc, Square from, Square to);
  template <bool Full, bool Keyed> void apply_move(Move m, StateInfo& newSt, bool givesCheck);
  template <bool Do> void do_castling(Color us, Square from, Square& to, Square& rfrom, Square& rto);

  Piece board[SQUARE_NB];
  Bitboard byTypeBB[PIECE_TYPE_NB];
  Bitboard byColorBB[COLOR_NB];
  int pieceCount[PIECE_NB];
  Square pieceList[PIECE_NB][16];
  int index[SQUARE_NB];
  int castlingRightsMask[SQUARE_NB];
  Square castlingRookSquare[CASTLING_RIGHT_NB];
  Bitboard castlingPath[CASTLING_RIGHT_NB];
  std::atomic<std::uint64_t> nodes;  // read by other threads while this one searches
  int gamePly;
  Color sideToMove;
  Thread* thisThread;
  StateInfo* st;
  bool chess960;
};

// The board diagram of the "d" command (its tablebase lines are Tablebases::diagram_lines).
std::ostream& operator<<(std::ostream& os, const Position& pos);

inline Bitboard Position::attackers_to(Square s, Bitboard occ) const {
  return (attacks_from_pawn(s, BLACK) & pieces(WHITE, PAWN)) |
         (attacks_from_pawn(s, WHITE) & pieces(BLACK, PAWN)) |
         (StepAttacksBB[W_KNIGHT][s] & byTypeBB[KNIGHT]) |
         (attacks_bb<ROOK>(s, occ) & pieces(ROOK, QUEEN)) |
         (attacks_bb<BISHOP>(s, occ) & pieces(BISHOP, QUEEN)) |
         (StepAttacksBB[W_KING][s] & byTypeBB[KING]);
}

inline void Position::put_piece(Piece pc, Square s) {
  board[s] = pc;
  byTypeBB[ALL_PIECES] |= s;
  byTypeBB[type_of(pc)] |= s;
  byColorBB[color_of(pc)] |= s;
  index[s] = pieceCount[pc]++;
  pieceList[pc][index[s]] = s;
  pieceCount[make_piece(color_of(pc), ALL_PIECES)]++;
}

inline void Position::remove_piece(Piece pc, Square s) {
  // board[s] is left for the caller to overwrite or clear.
  byTypeBB[ALL_PIECES] ^= s;
  byTypeBB[type_of(pc)] ^= s;
  byColorBB[color_of(pc)] ^= s;
  const Square last = pieceList[pc][--pieceCount[pc]];
  index[last] = index[s];
  pieceList[pc][index[last]] = last;
  pieceList[pc][pieceCount[pc]] = SQ_NONE;
  pieceCount[make_piece(color_of(pc), ALL_PIECES)]--;
}

inline void Position::move_piece(Piece pc, Square from, Square to) {
  const Bitboard fromTo = SquareBB[from] ^ SquareBB[to];
  byTypeBB[ALL_PIECES] ^= fromTo;
  byTypeBB[type_of(pc)] ^= fromTo;
  byColorBB[color_of(pc)] ^= fromTo;
  board[from] = NO_PIECE;
  board[to] = pc;
  index[to] = index[from];
  pieceList[pc][index[to]] = to;
}

#endif
