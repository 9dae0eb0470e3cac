// The stages of the move picker and the scoring of each move class. Captures
// are ordered by the value of the captured piece (nearer the own side first),
// quiet moves by the thread's history tables, evasions with captures first.
#include "search/movepick.h"

#include <utility>

#include "search/thread.h"

using Search::DEPTH_QS_NO_CHECKS;
using Search::DEPTH_QS_RECAPTURES;

namespace {

enum Stages {
  MAIN_TT_MOVE, MAIN_CAPTURES_GEN, MAIN_GOOD_CAPTURES, MAIN_SECOND_KILLER, MAIN_COUNTER_MOVE,
  MAIN_QUIETS_GEN, MAIN_QUIETS, MAIN_BAD_CAPTURES,
  EVASION_TT_MOVE, EVASIONS_GEN, EVASIONS_PICK,
  PROBCUT_TT_MOVE, PROBCUT_GEN, PROBCUT_CAPTURES,
  QS_CHECKS_TT_MOVE, QS_CAPTURES_GEN_1, QS_CAPTURES_1, QS_QUIET_CHECKS,
  QS_NO_CHECKS_TT_MOVE, QS_CAPTURES_GEN_2, QS_CAPTURES_2,
  QS_RECAPTURES_GEN, QS_RECAPTURES,
  PICKER_DONE
};

// Moves the elements of value > 0 to the front (scanning from both ends and
// swapping); returns the end of that front part.
ExtMove* partition_positive(ExtMove* first, ExtMove* last) {
  while (true) {
    while (first != last && first->value > 0) ++first;
    if (first == last) return first;
    --last;
    while (first != last && last->value <= 0) --last;
    if (first == last) return first;
    std::swap(*first, *last);
    ++first;
  }
}

// Stable insertion sort by decreasing value.
void insertion_sort(ExtMove* begin, ExtMove* end) {
  for (ExtMove* p = begin + 1; p < end; ++p) {
    const ExtMove tmp = *p;
    ExtMove* q = p;
    for (; q != begin && (q - 1)->value < tmp.value; --q) *q = *(q - 1);
    *q = tmp;
  }
}

}  // namespace

MovePicker::MovePicker(const Position& p, Move ttm, Depth d, Search::Stack* s)
    : pos(p), ss(s), depth(d) {
  const Square prevSq = to_sq((ss - 1)->currentMove);
  countermove = pos.this_thread()->counterMoveStats(pos.piece_on(prevSq), prevSq);
  stage = pos.checkers() ? EVASION_TT_MOVE : MAIN_TT_MOVE;
  ttMove = ttm && pos.pseudo_legal(ttm) ? ttm : MOVE_NONE;
  stage += ttMove == MOVE_NONE;
}

MovePicker::MovePicker(const Position& p, Move ttm, Depth d, Square rs) : pos(p), depth(d) {
  if (pos.checkers())
    stage = EVASION_TT_MOVE;
  else if (d > DEPTH_QS_NO_CHECKS)
    stage = QS_CHECKS_TT_MOVE;
  else if (d > DEPTH_QS_RECAPTURES)
    stage = QS_NO_CHECKS_TT_MOVE;
  else {
    stage = QS_RECAPTURES_GEN;
    recaptureSquare = rs;
    ttMove = MOVE_NONE;
    return;
  }
  ttMove = ttm && pos.pseudo_legal(ttm) ? ttm : MOVE_NONE;
  stage += ttMove == MOVE_NONE;
}

MovePicker::MovePicker(const Position& p, Move ttm, Value th) : pos(p), threshold(th) {
  stage = PROBCUT_TT_MOVE;
  ttMove = ttm && pos.pseudo_legal(ttm) && pos.capture(ttm) && pos.see_ge(ttm, threshold + 1)
               ? ttm
               : MOVE_NONE;
  stage += ttMove == MOVE_NONE;
}

// Captures: the value of the captured piece, less 200 per rank away from home.
template <> void MovePicker::score<CAPTURES>() {
  const Color us = pos.side_to_move();
  for (ExtMove& m : *this)
    m.value = PieceValue[MG][pos.piece_on(to_sq(m))] - 200 * relative_rank(us, to_sq(m));
}

// Quiet moves: the piece-destination, follow-up and origin-destination histories.
template <> void MovePicker::score<QUIETS>() {
  const Thread* th = pos.this_thread();
  const Color us = pos.side_to_move();
  const PieceToHistory* cmh = (ss - 1)->pairSlice;
  const PieceToHistory* fmh = (ss - 2)->pairSlice;
  const PieceToHistory* fmh2 = (ss - 4)->pairSlice;
  for (ExtMove& m : *this) {
    const Piece pc = pos.moved_piece(m);
    const Square to = to_sq(m);
    m.value = th->historyStats[pc][to] + (cmh ? (*cmh)[pc][to] : 0) +
              (fmh ? (*fmh)[pc][to] : 0) + (fmh2 ? (*fmh2)[pc][to] : 0) +
              th->fromToStats.get(us, m);
  }
}

// Evasions: captures first (most valuable victim, least valuable attacker),
// then the other moves by history.
template <> void MovePicker::score<EVASIONS>() {
  const Thread* th = pos.this_thread();
  const Color us = pos.side_to_move();
  for (ExtMove& m : *this)
    if (pos.capture(m))
      m.value = PieceValue[MG][pos.piece_on(to_sq(m))] - int(type_of(pos.moved_piece(m))) +
                HistoryTable::Max;
    else
      m.value = th->historyStats[pos.moved_piece(m)][to_sq(m)] + th->fromToStats.get(us, m);
}

// Takes the first move of greatest value from cur onwards and advances cur.
ExtMove MovePicker::pick_best() {
  ExtMove* best = cur;
  for (ExtMove* p = cur + 1; p < endMoves; ++p)
    if (p->value > best->value) best = p;
  std::swap(*cur, *best);
  return *cur++;
}

// A killer or counter move is tried only when it is a playable quiet move
// that has not been tried as the table move.
bool MovePicker::usable_refutation(Move m) const {
  return m != MOVE_NONE && m != ttMove && pos.pseudo_legal(m) && !pos.capture(m);
}

Move MovePicker::next_move() {
  Move move;
  switch (stage) {
    case MAIN_TT_MOVE:
    case EVASION_TT_MOVE:
    case PROBCUT_TT_MOVE:
    case QS_CHECKS_TT_MOVE:
    case QS_NO_CHECKS_TT_MOVE:
      ++stage;
      return ttMove;

    case MAIN_CAPTURES_GEN:
      endBadCaptures = cur = moves;
      endMoves = generate<CAPTURES>(pos, cur);
      score<CAPTURES>();
      ++stage;
      [[fallthrough]];

    case MAIN_GOOD_CAPTURES:
      while (cur < endMoves) {
        move = pick_best();
        if (move == ttMove) continue;
        if (pos.see_ge(move, VALUE_ZERO)) return move;
        *endBadCaptures++ = move;  // losing capture: tried after the quiet moves
      }
      ++stage;
      move = ss->killers[0];
      if (usable_refutation(move)) return move;
      [[fallthrough]];

    case MAIN_SECOND_KILLER:
      ++stage;
      move = ss->killers[1];
      if (usable_refutation(move)) return move;
      [[fallthrough]];

    case MAIN_COUNTER_MOVE:
      ++stage;
      move = countermove;
      if (usable_refutation(move) && move != ss->killers[0] && move != ss->killers[1])
        return move;
      [[fallthrough]];

    case MAIN_QUIETS_GEN:
      cur = endBadCaptures;
      endMoves = generate<QUIETS>(pos, cur);
      score<QUIETS>();
      insertion_sort(cur, depth < 3 ? partition_positive(cur, endMoves) : endMoves);
      ++stage;
      [[fallthrough]];

    case MAIN_QUIETS:
      while (cur < endMoves) {
        move = *cur++;
        if (move != ttMove && move != ss->killers[0] && move != ss->killers[1] &&
            move != countermove)
          return move;
      }
      ++stage;
      cur = moves;
      [[fallthrough]];

    case MAIN_BAD_CAPTURES:
      if (cur < endBadCaptures) return *cur++;
      break;

    case EVASIONS_GEN:
      cur = moves;
      endMoves = generate<EVASIONS>(pos, cur);
      score<EVASIONS>();
      ++stage;
      [[fallthrough]];

    case EVASIONS_PICK:
      while (cur < endMoves) {
        move = pick_best();
        if (move != ttMove) return move;
      }
      break;

    case PROBCUT_GEN:
    case QS_CAPTURES_GEN_1:
    case QS_CAPTURES_GEN_2:
    case QS_RECAPTURES_GEN:
      cur = moves;
      endMoves = generate<CAPTURES>(pos, cur);
      score<CAPTURES>();
      ++stage;
      return next_move();  // on to the picking stage that follows

    case PROBCUT_CAPTURES:
      while (cur < endMoves) {
        move = pick_best();
        if (move != ttMove && pos.see_ge(move, threshold + 1)) return move;
      }
      break;

    case QS_CAPTURES_1:
    case QS_CAPTURES_2:
      while (cur < endMoves) {
        move = pick_best();
        if (move != ttMove) return move;
      }
      if (stage == QS_CAPTURES_2) break;
      cur = moves;
      endMoves = generate<QUIET_CHECKS>(pos, cur);
      ++stage;
      [[fallthrough]];

    case QS_QUIET_CHECKS:
      while (cur < endMoves) {
        move = *cur++;
        if (move != ttMove) return move;
      }
      break;

    case QS_RECAPTURES:
      while (cur < endMoves) {
        move = pick_best();
        if (to_sq(move) == recaptureSquare) return move;
      }
      break;

    default:
      break;
  }
  stage = PICKER_DONE;
  return MOVE_NONE;
}
