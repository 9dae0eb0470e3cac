// Pawn structure: everything that depends only on where the pawns stand (structure
// score, passed pawns, attack sets, semi-open files, pawns per square colour) is
// computed once per pawn configuration and cached per search thread under the pawn
// key. The king shelter and storm score lives in the same entry, cached per side for
// one king square and set of castling rights.
#ifndef VELTRANE_EVAL_PAWNS_H
#define VELTRANE_EVAL_PAWNS_H

#include "board/bitboard.h"
#include "board/position.h"
#include "board/types.h"
#include "eval/hashtable.h"

namespace Pawns {

// Dark squares (a1 is dark).
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;

// One cache entry of the pawn table.
struct Entry {
  Score pawns_score() const { return score; }
  Bitboard pawn_attacks(Color c) const { return pawnAttacks[c]; }
  Bitboard passed_pawns(Color c) const { return passedPawns[c]; }
  Bitboard pawn_attacks_span(Color c) const { return pawnAttacksSpan[c]; }
  int pawn_asymmetry() const { return asymmetry; }
  int open_files() const { return openFiles; }

  // Non-zero when c has no pawn on file f.
  int semiopen_file(Color c, File f) const { return semiopenFiles[c] & (1 << f); }

  // Non-zero when c has a semi-open file left of f (leftSide) or right of f.
  int semiopen_side(Color c, File f, bool leftSide) const {
    return semiopenFiles[c] & (leftSide ? (1 << f) - 1 : ~((1 << (f + 1)) - 1));
  }

  // Number of c's pawns on squares of the colour of s.
  int pawns_on_same_color_squares(Color c, Square s) const {
    return pawnsOnSquares[c][!!(DarkSquares & SquareBB[s])];
  }

  // Shelter and storm score of Us's king on ksq, recomputed only when the king
  // square or Us's castling rights differ from the cached ones.
  template <Color Us>
  Score king_safety(const Position& pos, Square ksq) {
    return kingSquares[Us] == ksq && castlingRights[Us] == pos.can_castle((Us | KING_SIDE) | (Us | QUEEN_SIDE))
         ? kingSafety[Us]
         : (kingSafety[Us] = do_king_safety<Us>(pos, ksq));
  }

  template <Color Us>
  Score do_king_safety(const Position& pos, Square ksq);

  template <Color Us>
  Value shelter_storm(const Position& pos, Square ksq);

  Key key;
  Score score;
  Bitboard passedPawns[COLOR_NB];
  Bitboard pawnAttacks[COLOR_NB];
  Bitboard pawnAttacksSpan[COLOR_NB];
  Square kingSquares[COLOR_NB];
  Score kingSafety[COLOR_NB];
  int castlingRights[COLOR_NB];
  int semiopenFiles[COLOR_NB];
  int pawnsOnSquares[COLOR_NB][COLOR_NB];  // [colour][light 0, dark 1]
  int asymmetry;
  int openFiles;
};

using Table = HashTable<Entry, 16384>;

// Fills the table of connected-pawn bonuses; run once at start-up.
void init();

// Returns the pawn entry of the position, computing it on a miss. Uses the pawn
// table of the thread owning pos.
Entry* probe(const Position& pos);

}  // namespace Pawns

#endif
