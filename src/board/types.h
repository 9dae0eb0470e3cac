// Core value types of the engine: colours, pieces, squares, moves, values,
// packed middlegame/endgame scores, depths, bounds and castling rights.
// Every type is a plain integer with a fixed numeric encoding: tables all over
// the program are indexed by these numbers, and the 16-bit move code is stored
// in the transposition table and in the game database file.
#ifndef VELTRANE_BOARD_TYPES_H
#define VELTRANE_BOARD_TYPES_H

#include <cstdint>
#include <type_traits>

using Key = std::uint64_t;
using Bitboard = std::uint64_t;

constexpr int MAX_MOVES = 256;
constexpr int MAX_PLY = 128;

enum Color : int { WHITE, BLACK, COLOR_NB = 2 };

enum CastlingSide : int { KING_SIDE, QUEEN_SIDE };

enum CastlingRight : int {
  NO_CASTLING,
  WHITE_OO,
  WHITE_OOO = WHITE_OO << 1,
  BLACK_OO = WHITE_OO << 2,
  BLACK_OOO = WHITE_OO << 3,
  ANY_CASTLING = WHITE_OO | WHITE_OOO | BLACK_OO | BLACK_OOO,
  CASTLING_RIGHT_NB = 16
};

enum Phase : int { PHASE_ENDGAME, PHASE_MIDGAME = 128, MG = 0, EG = 1, PHASE_NB = 2 };

enum ScaleFactor : int {
  SCALE_FACTOR_DRAW = 0,
  SCALE_FACTOR_ONEPAWN = 48,
  SCALE_FACTOR_NORMAL = 64,
  SCALE_FACTOR_MAX = 128,
  SCALE_FACTOR_NONE = 255
};

enum Bound : int { BOUND_NONE, BOUND_UPPER, BOUND_LOWER, BOUND_EXACT = BOUND_UPPER | BOUND_LOWER };

enum Value : int {
  VALUE_ZERO = 0,
  VALUE_DRAW = 0,
  VALUE_KNOWN_WIN = 10000,
  VALUE_MATE = 32000,
  VALUE_INFINITE = 32001,
  VALUE_NONE = 32002,

  VALUE_MATE_IN_MAX_PLY = VALUE_MATE - 2 * MAX_PLY,
  VALUE_MATED_IN_MAX_PLY = -VALUE_MATE + 2 * MAX_PLY,

  PawnValueMg = 188, PawnValueEg = 248,
  KnightValueMg = 753, KnightValueEg = 832,
  BishopValueMg = 826, BishopValueEg = 897,
  RookValueMg = 1285, RookValueEg = 1371,
  QueenValueMg = 2513, QueenValueEg = 2650,

  MidgameLimit = 15258, EndgameLimit = 3915
};

enum PieceType : int {
  NO_PIECE_TYPE, PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING,
  ALL_PIECES = 0,
  PIECE_TYPE_NB = 8
};

enum Piece : int {
  NO_PIECE,
  W_PAWN = 1, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
  B_PAWN = 9, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING,
  PIECE_NB = 16
};

// The twelve real pieces; Zobrist drawing and material set-up run in this order.
constexpr Piece Pieces[] = {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
                            B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING};

// Material values by phase and coloured piece; the black half is filled by PSQT::init.
extern Value PieceValue[PHASE_NB][PIECE_NB];

enum Depth : int { DEPTH_NONE = -6, DEPTH_ZERO = 0, ONE_PLY = 1 };

enum Square : int {
  SQ_A1, SQ_B1, SQ_C1, SQ_D1, SQ_E1, SQ_F1, SQ_G1, SQ_H1,
  SQ_A2, SQ_B2, SQ_C2, SQ_D2, SQ_E2, SQ_F2, SQ_G2, SQ_H2,
  SQ_A3, SQ_B3, SQ_C3, SQ_D3, SQ_E3, SQ_F3, SQ_G3, SQ_H3,
  SQ_A4, SQ_B4, SQ_C4, SQ_D4, SQ_E4, SQ_F4, SQ_G4, SQ_H4,
  SQ_A5, SQ_B5, SQ_C5, SQ_D5, SQ_E5, SQ_F5, SQ_G5, SQ_H5,
  SQ_A6, SQ_B6, SQ_C6, SQ_D6, SQ_E6, SQ_F6, SQ_G6, SQ_H6,
  SQ_A7, SQ_B7, SQ_C7, SQ_D7, SQ_E7, SQ_F7, SQ_G7, SQ_H7,
  SQ_A8, SQ_B8, SQ_C8, SQ_D8, SQ_E8, SQ_F8, SQ_G8, SQ_H8,
  SQ_NONE,
  SQUARE_NB = 64
};

// Offsets added to a square value to step in a direction.
enum Direction : int {
  DELTA_N = 8,
  DELTA_E = 1,
  DELTA_S = -8,
  DELTA_W = -1,
  DELTA_NE = DELTA_N + DELTA_E,
  DELTA_SE = DELTA_S + DELTA_E,
  DELTA_SW = DELTA_S + DELTA_W,
  DELTA_NW = DELTA_N + DELTA_W
};

enum File : int { FILE_A, FILE_B, FILE_C, FILE_D, FILE_E, FILE_F, FILE_G, FILE_H, FILE_NB };

enum Rank : int { RANK_1, RANK_2, RANK_3, RANK_4, RANK_5, RANK_6, RANK_7, RANK_8, RANK_NB };

// A move: destination in bits 0-5, origin in bits 6-11, promotion piece type
// minus KNIGHT in bits 12-13, move type in bits 14-15. Castling is written as
// the king taking its own rook.
enum Move : int { MOVE_NONE, MOVE_NULL = 65 };

enum MoveType : int {
  NORMAL,
  PROMOTION = 1 << 14,
  ENPASSANT = 2 << 14,
  CASTLING = 3 << 14
};

// A middlegame and an endgame value packed into one 32-bit integer:
// the endgame half in the upper 16 bits, the middlegame half in the lower.
enum Score : int { SCORE_ZERO };

// Arithmetic on the integer-like enumerations.
template <typename T> struct FullOps : std::false_type {};
template <> struct FullOps<Value> : std::true_type {};
template <> struct FullOps<Depth> : std::true_type {};
template <> struct FullOps<Direction> : std::true_type {};

template <typename T> struct IncrOps : FullOps<T> {};
template <> struct IncrOps<Color> : std::true_type {};
template <> struct IncrOps<PieceType> : std::true_type {};
template <> struct IncrOps<Piece> : std::true_type {};
template <> struct IncrOps<Square> : std::true_type {};
template <> struct IncrOps<File> : std::true_type {};
template <> struct IncrOps<Rank> : std::true_type {};

template <typename T> using IfFull = std::enable_if_t<FullOps<T>::value, int>;
template <typename T> using IfIncr = std::enable_if_t<IncrOps<T>::value, int>;

template <typename T, IfFull<T> = 0> constexpr T operator+(T a, T b) { return T(int(a) + int(b)); }
template <typename T, IfFull<T> = 0> constexpr T operator-(T a, T b) { return T(int(a) - int(b)); }
template <typename T, IfFull<T> = 0> constexpr T operator-(T a) { return T(-int(a)); }
template <typename T, IfFull<T> = 0> constexpr T operator*(int i, T a) { return T(i * int(a)); }
template <typename T, IfFull<T> = 0> constexpr T operator*(T a, int i) { return T(int(a) * i); }
template <typename T, IfFull<T> = 0> constexpr T operator/(T a, int i) { return T(int(a) / i); }
template <typename T, IfFull<T> = 0> constexpr int operator/(T a, T b) { return int(a) / int(b); }
template <typename T, IfFull<T> = 0> inline T& operator+=(T& a, T b) { return a = a + b; }
template <typename T, IfFull<T> = 0> inline T& operator-=(T& a, T b) { return a = a - b; }
template <typename T, IfFull<T> = 0> inline T& operator*=(T& a, int i) { return a = a * i; }
template <typename T, IfFull<T> = 0> inline T& operator/=(T& a, int i) { return a = a / i; }
template <typename T, IfIncr<T> = 0> inline T& operator++(T& a) { return a = T(int(a) + 1); }
template <typename T, IfIncr<T> = 0> inline T& operator--(T& a) { return a = T(int(a) - 1); }

// Mixed Value/int arithmetic, so that sums with plain integers stay Values.
constexpr Value operator+(Value v, int i) { return Value(int(v) + i); }
constexpr Value operator-(Value v, int i) { return Value(int(v) - i); }
inline Value& operator+=(Value& v, int i) { return v = v + i; }
inline Value& operator-=(Value& v, int i) { return v = v - i; }

// Square stepping by a direction.
constexpr Square operator+(Square s, Direction d) { return Square(int(s) + int(d)); }
constexpr Square operator-(Square s, Direction d) { return Square(int(s) - int(d)); }
inline Square& operator+=(Square& s, Direction d) { return s = s + d; }
inline Square& operator-=(Square& s, Direction d) { return s = s - d; }

// The opposite colour.
constexpr Color operator~(Color c) { return Color(c ^ BLACK); }

// The same piece of the other colour.
constexpr Piece operator~(Piece pc) { return Piece(pc ^ 8); }

constexpr CastlingRight operator|(Color c, CastlingSide s) {
  return CastlingRight(WHITE_OO << ((s == QUEEN_SIDE) + 2 * c));
}

// Packs a middlegame and an endgame value into a Score (wrapping arithmetic).
constexpr Score make_score(int mg, int eg) {
  return Score(int(unsigned(eg) << 16) + mg);
}

// The endgame half of a packed score.
constexpr Value eg_value(Score s) {
  return Value(std::int16_t(std::uint16_t((unsigned(s) + 0x8000u) >> 16)));
}

// The middlegame half of a packed score.
constexpr Value mg_value(Score s) { return Value(std::int16_t(std::uint16_t(unsigned(s)))); }

constexpr Score operator+(Score a, Score b) { return Score(int(unsigned(a) + unsigned(b))); }
constexpr Score operator-(Score a, Score b) { return Score(int(unsigned(a) - unsigned(b))); }
constexpr Score operator-(Score a) { return Score(int(0u - unsigned(a))); }
constexpr Score operator*(Score s, int i) { return Score(int(unsigned(s) * unsigned(i))); }
constexpr Score operator*(int i, Score s) { return s * i; }
inline Score& operator+=(Score& a, Score b) { return a = a + b; }
inline Score& operator-=(Score& a, Score b) { return a = a - b; }
inline Score& operator*=(Score& s, int i) { return s = s * i; }

// Division of each half separately.
constexpr Score operator/(Score s, int i) { return make_score(mg_value(s) / i, eg_value(s) / i); }

// The score of mating in ply half-moves.
constexpr Value mate_in(int ply) { return Value(VALUE_MATE - ply); }

// The score of being mated in ply half-moves.
constexpr Value mated_in(int ply) { return Value(-VALUE_MATE + ply); }

constexpr Square make_square(File f, Rank r) { return Square((r << 3) + f); }

// The square named by a file and a rank character ("e", "4"), or SQ_NONE.
constexpr Square square_of(char f, char r) {
  return f < 'a' || f > 'h' || r < '1' || r > '8' ? SQ_NONE
                                                   : make_square(File(f - 'a'), Rank(r - '1'));
}

constexpr Piece make_piece(Color c, PieceType pt) { return Piece((c << 3) + pt); }

constexpr PieceType type_of(Piece pc) { return PieceType(pc & 7); }

constexpr Color color_of(Piece pc) { return Color(pc >> 3); }

constexpr bool is_ok(Square s) { return s >= SQ_A1 && s <= SQ_H8; }

constexpr File file_of(Square s) { return File(s & 7); }

constexpr Rank rank_of(Square s) { return Rank(s >> 3); }

// The square seen from colour c (rank mirrored for black).
constexpr Square relative_square(Color c, Square s) { return Square(s ^ (c * 56)); }

constexpr Rank relative_rank(Color c, Rank r) { return Rank(r ^ (c * 7)); }

constexpr Rank relative_rank(Color c, Square s) { return relative_rank(c, rank_of(s)); }

// The same file, rank 8 - rank: the vertical mirror.
constexpr Square flip_rank(Square s) { return Square(s ^ SQ_A8); }

constexpr bool opposite_colors(Square s1, Square s2) {
  int s = int(s1) ^ int(s2);
  return ((s >> 3) ^ s) & 1;
}

// The direction of a single pawn step for colour c.
constexpr Direction pawn_push(Color c) { return c == WHITE ? DELTA_N : DELTA_S; }

constexpr Square from_sq(Move m) { return Square((m >> 6) & 0x3F); }

constexpr Square to_sq(Move m) { return Square(m & 0x3F); }

constexpr MoveType type_of(Move m) { return MoveType(m & (3 << 14)); }

constexpr PieceType promotion_type(Move m) { return PieceType(((m >> 12) & 3) + KNIGHT); }

constexpr Move make_move(Square from, Square to) { return Move((from << 6) + to); }

// A move of the given type; pt is used by promotions only.
constexpr Move make(MoveType type, Square from, Square to, PieceType pt = KNIGHT) {
  return Move(type | ((pt - KNIGHT) << 12) | (from << 6) | to);
}

template <MoveType T>
constexpr Move make(Square from, Square to, PieceType pt = KNIGHT) {
  return make(T, from, to, pt);
}

// A real move never has the same origin and destination.
constexpr bool is_ok(Move m) { return from_sq(m) != to_sq(m); }

// One element of a generated move list: the move and its ordering value.
struct ExtMove {
  Move move;
  int value;

  operator Move() const { return move; }
  void operator=(Move m) { move = m; }
};

inline bool operator<(const ExtMove& f, const ExtMove& s) { return f.value < s.value; }

#endif
