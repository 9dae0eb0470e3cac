// Syzygy endgame tablebases: registering the tables found in the "SyzygyPath"
// directories, probing win/draw/loss and distance to zeroing for positions with
// few pieces, and filtering the root moves at the start of a search so that only
// moves keeping the best theoretical result are searched.
#ifndef VELTRANE_TABLEBASES_TBPROBE_H
#define VELTRANE_TABLEBASES_TBPROBE_H

#include <string>

#include "board/types.h"

class Position;

namespace Tablebases {

enum WDLScore : int {
  WDLLoss = -2,        // loss
  WDLCursedLoss = -1,  // loss the 50-move rule turns into a draw
  WDLDraw = 0,
  WDLCursedWin = 1,    // win the 50-move rule turns into a draw
  WDLWin = 2
};

enum ProbeState : int {
  ProbedOpponentSide = -1,  // the DTZ table stores the other side to move
  ProbeFailed = 0,
  ProbeSuccess = 1,
  BestMoveZeroesDTZ = 2  // the best move is a capture or pawn move
};

extern int MaxCardinality;  // largest piece count among registered tables
extern int Cardinality;     // the search probes positions with at most this many pieces
extern int ProbeDepth;      // minimum depth for probing positions with exactly Cardinality pieces
extern bool UseRule50;      // the 50-move rule is taken into account
extern bool RootInTB;       // the root moves were filtered by the tables in this search
extern Value Score;         // the score reported for the root when RootInTB

// Rebuilds the registry from a ':'-separated directory list ("<empty>" or an
// empty text clears it); must not run while a search probes.
void init(const std::string& paths);

// Win/draw/loss of pos for the side to move; *result says whether it is known.
WDLScore probe_wdl(Position& pos, ProbeState* result);

// Plies to the next zeroing move under best play, signed for the side to move:
// 1 to 100 a win, above 100 a cursed win, negative for losses, 0 a draw.
int probe_dtz(Position& pos, ProbeState* result);

// The distance to zeroing of a position with result wdl whose best move zeroes
// the 50-move counter: 1 for a win, 101 for a cursed win, negated for losses.
inline int zeroing_distance(int wdl) {
  return wdl == WDLWin ? 1 : wdl == WDLCursedWin ? 101 : wdl == WDLCursedLoss ? -101 : wdl == WDLLoss ? -1 : 0;
}

// The lines the "d" command adds below the board diagram of pos (each after a line
// feed): its WDL and DTZ probes, when no castling right is held and a table may hold
// it; "" otherwise.
std::string diagram_lines(const Position& pos);

// Text of a win/draw/loss value for the board diagram ("None" when out of range).
const char* wdl_text(int wdl);
// Text of a probe state for the board diagram ("None" when out of range).
const char* state_text(int state);

}  // namespace Tablebases

#endif
