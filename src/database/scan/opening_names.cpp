// Opening names in the answers: positions are rebuilt on the full board, which keeps the
// key the named openings are known by.
#include "database/scan/opening_names.h"

#include <memory>

#include "board/position.h"
#include "board/position_check.h"
#include "database/format/record.h"
#include "database/format/record_board.h"
#include "database/index/index.h"
#include "database/query/records.h"
#include "database/scan/thread_record.h"

namespace Trovik::Scan {

Pgn::OpeningNumber opening_after(const Format::RecordBoard& board, Move m) {
  // One state for the position as set up, one for the position after m; both must outlive pos,
  // which works on them.
  StateInfo st[2];
  Position pos;
  pos.set(board.board, board.sideToMove, board.castlingRights, board.epSquare, &st[0]);
  // The order matters: the move is tested only on a board without faults, and legal() runs only
  // once pseudo_legal() has accepted m.
  if (!position_fault(pos).empty() || !pos.pseudo_legal(m) || !pos.legal(m))
    return Pgn::NO_OPENING;
  pos.do_move_lean(m, st[1]);
  return Pgn::NamedOpenings::get().at(pos.key());
}

Pgn::OpeningNumber query_opening(const Querying::Query& q, const MatchingGame* first) {
  const Pgn::NamedOpenings& names = Pgn::NamedOpenings::get();
  if (!q.exactLine.empty())
    return names.last_along(q.exactLine);
  // The empty test must precede plies.back() below, and the dbSize test keeps the record's start
  // inside the mapped words.
  if (!first || first->plies.empty() || !q.baseAddress || first->record >= q.dbSize)
    return Pgn::NO_OPENING;
  // Past the deepest named line nothing is named; the record ends with a 0 word.
  const std::uint64_t plies = std::min<std::uint64_t>(first->plies.back(), names.deepest());
  const std::uint16_t* record = q.baseAddress + first->record;
  const std::uint16_t* moves = Format::record_first_move(record);
  // The starting position takes states[0] and the move at index i takes states[i + 1], hence plies
  // + 1 entries.
  auto states = std::make_unique<StateInfo[]>(plies + 1);
  Position pos;
  pos.set(StartFEN, false, &states[0], nullptr);
  Pgn::OpeningNumber last = Pgn::NO_OPENING;
  // The second bound stops a record that runs up to the end of the database from being read past
  // it.
  for (std::uint64_t i = 0; i < plies && moves + i < q.baseAddress + q.dbSize; ++i) {
    const Move m = Move(moves[i]);
    if (m == MOVE_NONE || !pos.pseudo_legal(m) || !pos.legal(m))
      break;  // the game's end, or a damaged record
    pos.do_move_lean(m, states[i + 1]);
    // An unnamed position leaves last alone: with names after plies 2 and 5 of 8, the one from ply
    // 5 is returned.
    if (const Pgn::OpeningNumber n = names.at(pos.key()))
      last = n;
  }
  return last;
}

void append_game_opening(std::string& out, const Indexing::Index* index, std::uint64_t record) {
  if (!index || !(index->parts() & Indexing::INDEX_HEADERS))
    return;
  const std::size_t i = index->game_at_or_after(record);
  // The lookup may land on a later game, or past the last one, when no game starts at this offset;
  // only an exact hit counts.
  if (i >= index->games() || index->record(i) != record)
    return;
  if (const Pgn::NamedOpening* o = Pgn::NamedOpenings::get().opening(index->opening(i))) {
    out += ", \"opening\": ";
    Pgn::append_opening_json(out, *o);
  }
}

void append_opening_or_null(std::string& out, Pgn::OpeningNumber n) {
  if (const Pgn::NamedOpening* o = Pgn::NamedOpenings::get().opening(n))
    Pgn::append_opening_json(out, *o);
  else
    out += "null";
}

}  // namespace Trovik::Scan
