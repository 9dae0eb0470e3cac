// Root filtering at the start of a search: with the root position in the
// tables, only the moves that keep its theoretical result (and, with DTZ, make
// progress towards the next zeroing move) stay in the root move list, and the
// score to report for the root is set.
#ifndef VELTRANE_TABLEBASES_TBROOT_H
#define VELTRANE_TABLEBASES_TBROOT_H

#include "board/types.h"
#include "search/search.h"

class Position;

namespace Tablebases {

// Filters and rescores rootMoves with the DTZ tables; returns false (the list
// may then hold partial scores only) when some probe fails. score receives the
// root's tablebase score.
bool root_probe(Position& pos, Search::RootMoves& rootMoves, Value& score);

// The same with the WDL tables only; returns false when some probe fails.
bool root_probe_wdl(Position& pos, Search::RootMoves& rootMoves, Value& score);

// Root setup of a search with the values of "Syzygy50MoveRule",
// "SyzygyProbeDepth" and "SyzygyProbeLimit": sets UseRule50, ProbeDepth,
// Cardinality, RootInTB and Score, filtering a non-empty rootMoves when the root
// is in the tables.
void rank_root_moves(Position& pos, Search::RootMoves& rootMoves, bool rule50, int probeDepth,
                     int probeLimit);

}  // namespace Tablebases

#endif
