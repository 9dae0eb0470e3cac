// The alpha-beta tree search: the principal variation search with its pruning,
// extensions and late-move reductions, the quiescence search at the horizon,
// and the learning of move-ordering statistics from cutoffs. Both searches are
// compiled per node type (PV or zero window); the quiescence search also by
// whether the side to move is in check.
#include "search/tree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "eval/evaluate.h"
#include "misc.h"
#include "search/movepick.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"
#include "uci/uci.h"

namespace Search {

EasyMoveManager EasyMove;
Value DrawValue[COLOR_NB];

}  // namespace Search

using namespace Search;

namespace {

enum NodeType { NonPV, PV };

// Razoring margins by depth.
constexpr int razor_margin[4] = {483, 570, 603, 554};

// Futility pruning of a node: its evaluation must beat beta by this much.
constexpr Value futility_margin(Depth d) { return Value(150 * int(d)); }

// The evaluation after a null move: the previous one negated plus twice the tempo.
constexpr int NullMoveTempo = 40;

// Move number from which quiet moves are pruned, by improving and depth.
constexpr int FutilityMoveCounts[2][16] = {
    {2, 3, 5, 7, 11, 16, 21, 28, 35, 42, 51, 60, 70, 80, 91, 103},
    {3, 5, 8, 12, 18, 25, 33, 42, 52, 62, 74, 87, 101, 115, 131, 147}};

// Late-move reductions in plies by [PV][improving][depth][move number].
int Reductions[2][2][64][64];

// The late-move reduction of the moveCount-th move of a node at depth d.
template <bool PvNode> Depth reduction(bool improving, Depth d, int moveCount) {
  return Depth(Reductions[PvNode][improving][std::min(int(d), 63)][std::min(moveCount, 63)]);
}

// The history bonus of a cutoff at depth d.
constexpr int stat_bonus(int d) { return d * d + 2 * d - 2; }

// The penalty of a previous quiet move refuted at once, at depth d.
constexpr int refuted_penalty(int d) { return -(d * d + 4 * d + 1); }

// A pawn moving from its fifth rank or beyond.
bool advanced_pawn_push(const Position& pos, Move m) {
  return type_of(pos.moved_piece(m)) == PAWN &&
         relative_rank(pos.side_to_move(), from_sq(m)) >= RANK_5;
}

// Writes move followed by childPv (ended by MOVE_NONE) into pv.
void update_pv(Move* pv, Move move, const Move* childPv) {
  *pv++ = move;
  for (; childPv && *childPv != MOVE_NONE;) *pv++ = *childPv++;
  *pv = MOVE_NONE;
}

// Rewards (piece, destination) as a follow-up of the moves one, two and four
// plies before ss.
void update_pair_stats(const Stack* ss, Piece pc, Square s, int bonus) {
  for (int i : {1, 2, 4})
    if ((ss - i)->pairSlice) (ss - i)->pairSlice->update(pc, s, bonus);
}

// Learns from a quiet move that caused a cutoff: killer, counter move and the
// history tables; the quiet moves tried before it are penalised.
void update_stats(const Position& pos, Stack* ss, Move move, const Move* quiets, int quietsCount,
                  int bonus) {
  if (ss->killers[0] != move) {
    ss->killers[1] = ss->killers[0];
    ss->killers[0] = move;
  }

  Thread* th = pos.this_thread();
  const Color c = pos.side_to_move();
  const Piece pc = pos.moved_piece(move);
  th->fromToStats.update(c, move, bonus);
  th->historyStats.update(pc, to_sq(move), bonus);
  update_pair_stats(ss, pc, to_sq(move), bonus);

  if ((ss - 1)->pairSlice) {
    const Square prevSq = to_sq((ss - 1)->currentMove);
    th->counterMoveStats(pos.piece_on(prevSq), prevSq) = move;
  }

  for (int i = 0; i < quietsCount; ++i) {
    const Piece qpc = pos.moved_piece(quiets[i]);
    th->fromToStats.update(c, quiets[i], -bonus);
    th->historyStats.update(qpc, to_sq(quiets[i]), -bonus);
    update_pair_stats(ss, qpc, to_sq(quiets[i]), -bonus);
  }
}

// The value of a node that ends the search here: the evaluation at the
// deepest ply (unless in check), else the draw value.
Value horizon_value(const Position& pos, const Stack* ss, bool inCheck) {
  return ss->ply >= MAX_PLY && !inCheck ? Eval::evaluate(pos) : DrawValue[pos.side_to_move()];
}

template <NodeType NT, bool InCheck>
Value qsearch(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth);

// The child quiescence search, in the variant for whether the move gave check.
template <NodeType NT>
Value qsearch_child(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth,
                    bool givesCheck) {
  return givesCheck ? qsearch<NT, true>(pos, ss, alpha, beta, depth)
                    : qsearch<NT, false>(pos, ss, alpha, beta, depth);
}

// The quiescence search: captures (and at its first ply quiet checks) until
// the position is quiet; the side to move may stand pat on its evaluation.
template <NodeType NT, bool InCheck>
Value qsearch(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth) {
  constexpr bool PvNode = NT == PV;

  Move pv[MAX_PLY + 1];
  StateInfo st;
  Value oldAlpha = alpha;

  if (PvNode) {
    (ss + 1)->pv = pv;
    ss->pv[0] = MOVE_NONE;
  }

  ss->currentMove = MOVE_NONE;
  Move bestMove = MOVE_NONE;
  ss->ply = (ss - 1)->ply + 1;

  if (pos.is_draw() || ss->ply >= MAX_PLY) return horizon_value(pos, ss, InCheck);

  // Quiet checks are searched (and stored) only at the first quiescence ply.
  const Depth ttDepth = InCheck || depth >= DEPTH_QS_CHECKS ? DEPTH_QS_CHECKS : DEPTH_QS_NO_CHECKS;

  const Key posKey = pos.key();
  bool ttHit;
  TranspositionEntry* tte = TT.probe(posKey, ttHit);
  const Move ttMove = ttHit ? tte->move() : MOVE_NONE;
  const Value ttValue = ttHit ? from_table_value(tte->value(), ss->ply) : VALUE_NONE;

  if (!PvNode && ttHit && tte->depth() >= ttDepth && ttValue != VALUE_NONE &&
      (tte->bound() & (ttValue >= beta ? BOUND_LOWER : BOUND_UPPER)))
    return ttValue;

  Value bestValue, futilityBase;
  if (InCheck) {
    ss->staticEval = VALUE_NONE;
    bestValue = futilityBase = -VALUE_INFINITE;
  } else {
    if (ttHit) {
      if ((ss->staticEval = bestValue = tte->eval()) == VALUE_NONE)
        ss->staticEval = bestValue = Eval::evaluate(pos);
      if (ttValue != VALUE_NONE && (tte->bound() & (ttValue > bestValue ? BOUND_LOWER : BOUND_UPPER)))
        bestValue = ttValue;
    } else
      ss->staticEval = bestValue = (ss - 1)->currentMove != MOVE_NULL
                                       ? Eval::evaluate(pos)
                                       : -(ss - 1)->staticEval + NullMoveTempo;

    // Stand pat: the side to move need not capture.
    if (bestValue >= beta) {
      if (!ttHit)
        tte->save(posKey, to_table_value(bestValue, ss->ply), BOUND_LOWER, DEPTH_NONE, MOVE_NONE,
                  ss->staticEval, TT.generation());
      return bestValue;
    }
    if (PvNode && bestValue > alpha) alpha = bestValue;
    futilityBase = bestValue + 128;
  }

  MovePicker mp(pos, ttMove, depth, to_sq((ss - 1)->currentMove));
  Move move;
  while ((move = mp.next_move()) != MOVE_NONE) {
    const bool givesCheck = pos.gives_check(move);

    // Futility pruning: a capture that cannot lift the score to alpha.
    if (!InCheck && !givesCheck && futilityBase > -VALUE_KNOWN_WIN &&
        !advanced_pawn_push(pos, move)) {
      const Value futilityValue = futilityBase + PieceValue[EG][pos.piece_on(to_sq(move))];
      if (futilityValue <= alpha) {
        bestValue = std::max(bestValue, futilityValue);
        continue;
      }
      if (futilityBase <= alpha && !pos.see_ge(move, Value(1))) {
        bestValue = std::max(bestValue, futilityBase);
        continue;
      }
    }

    // Exchange pruning: losing captures, and quiet evasions once a move scored.
    const bool evasionPrunable =
        InCheck && bestValue > VALUE_MATED_IN_MAX_PLY && !pos.capture(move);
    if ((!InCheck || evasionPrunable) && type_of(move) != PROMOTION &&
        !pos.see_ge(move, VALUE_ZERO))
      continue;

    prefetch(TT.cluster_of(pos.key_after(move)));
    if (!pos.legal(move)) continue;

    ss->currentMove = move;
    pos.do_move(move, st, givesCheck);
    const Value value = -qsearch_child<NT>(pos, ss + 1, -beta, -alpha, depth - ONE_PLY, givesCheck);
    pos.undo_move(move);

    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        if (PvNode) update_pv(ss->pv, move, (ss + 1)->pv);
        if (PvNode && value < beta) {
          alpha = value;
          bestMove = move;
        } else {
          tte->save(posKey, to_table_value(value, ss->ply), BOUND_LOWER, ttDepth, move,
                    ss->staticEval, TT.generation());
          return value;
        }
      }
    }
  }

  if (InCheck && bestValue == -VALUE_INFINITE) return mated_in(ss->ply);

  tte->save(posKey, to_table_value(bestValue, ss->ply),
            PvNode && bestValue > oldAlpha ? BOUND_EXACT : BOUND_UPPER, ttDepth, bestMove,
            ss->staticEval, TT.generation());
  return bestValue;
}

// Counts a node towards the next clock check; every thread restarts its
// count when any one of them checks the clock.
void count_node_for_clock(Thread* th) {
  if (th->resetCountdown.load(std::memory_order_relaxed)) {
    th->resetCountdown.store(false, std::memory_order_relaxed);
    th->checkCountdown =
        Limits.nodes ? int(std::min<std::int64_t>(Limits.nodes / 1024, 4096)) : 4096;
  }
  if (--th->checkCountdown <= 0) {
    for (Thread* t : Threads) t->resetCountdown.store(true, std::memory_order_relaxed);
    check_time();
  }
}

// The principal variation search of one node (PV: open window, NonPV: zero
// window). cutNode marks a zero-window node expected to fail high.
template <NodeType NT>
Value search(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth, bool cutNode) {
  constexpr bool PvNode = NT == PV;
  const bool rootNode = PvNode && (ss - 1)->ply == 0;

  Move pv[MAX_PLY + 1], quietsSearched[64];
  StateInfo st;
  Thread* thisThread = pos.this_thread();
  const Color us = pos.side_to_move();

  // Step 1. Initialise the node.
  const bool inCheck = pos.checkers();
  int moveCount = 0, quietCount = 0;
  ss->moveCount = 0;
  ss->statScore = 0;
  Value bestValue = -VALUE_INFINITE;
  ss->ply = (ss - 1)->ply + 1;

  count_node_for_clock(thisThread);
  if (PvNode && thisThread->maxPlyReached < ss->ply) thisThread->maxPlyReached = ss->ply;

  if (!rootNode) {
    // Step 2. Aborted search and immediate draw.
    if (Signals.stop.load(std::memory_order_relaxed) || pos.is_draw() || ss->ply >= MAX_PLY)
      return horizon_value(pos, ss, inCheck);

    // Step 3. Mate distance pruning: no line can beat a mate found nearer the root.
    alpha = std::max(mated_in(ss->ply), alpha);
    beta = std::min(mate_in(ss->ply + 1), beta);
    if (alpha >= beta) return alpha;
  }

  // Step 4. Clear the data of this and the next plies.
  ss->currentMove = (ss + 1)->excludedMove = MOVE_NONE;
  Move bestMove = MOVE_NONE;
  ss->pairSlice = nullptr;
  (ss + 1)->skipEarlyPruning = false;
  (ss + 2)->killers[0] = (ss + 2)->killers[1] = MOVE_NONE;
  const Square prevSq = to_sq((ss - 1)->currentMove);

  // Step 5. Transposition table lookup; a singular search has its own entries.
  const Move excludedMove = ss->excludedMove;
  const Key posKey = pos.key() ^ Key(std::uint16_t(excludedMove));
  bool ttHit;
  TranspositionEntry* tte = TT.probe(posKey, ttHit);
  const Value ttValue = ttHit ? from_table_value(tte->value(), ss->ply) : VALUE_NONE;
  Move ttMove = rootNode ? thisThread->rootMoves[thisThread->pvIndex].pv[0]
                : ttHit  ? tte->move()
                         : MOVE_NONE;

  // Step 6. Cutoff by a stored result of sufficient depth (zero window only).
  if (!PvNode && ttHit && tte->depth() >= depth && ttValue != VALUE_NONE &&
      (tte->bound() & (ttValue >= beta ? BOUND_LOWER : BOUND_UPPER))) {
    if (ttValue >= beta && ttMove) {
      if (!pos.capture_or_promotion(ttMove))
        update_stats(pos, ss, ttMove, nullptr, 0, stat_bonus(depth));
      if ((ss - 1)->moveCount == 1 && !pos.captured_piece())
        update_pair_stats(ss - 1, pos.piece_on(prevSq), prevSq, refuted_penalty(depth));
    }
    return ttValue;
  }

  // Step 7. Tablebase probe: the exact result of a position with few pieces,
  // right after a capture or pawn move, with no castling right left.
  if (!rootNode && Tablebases::Cardinality) {
    const int pieceCount = popcount(pos.pieces());
    if (pieceCount <= Tablebases::Cardinality &&
        (pieceCount < Tablebases::Cardinality || depth >= Tablebases::ProbeDepth) &&
        pos.rule50_count() == 0 && !pos.can_castle(ANY_CASTLING)) {
      Tablebases::ProbeState err;
      const int v = Tablebases::probe_wdl(pos, &err);
      if (err != Tablebases::ProbeFailed) {
        thisThread->tbHitCount.fetch_add(1, std::memory_order_relaxed);
        const int drawScore = Tablebases::UseRule50 ? 1 : 0;
        const Value value = v < -drawScore ? Value(-VALUE_MATE + MAX_PLY + ss->ply)
                            : v > drawScore ? Value(VALUE_MATE - MAX_PLY - ss->ply)
                                            : Value(VALUE_DRAW + 2 * v * drawScore);
        tte->save(posKey, to_table_value(value, ss->ply), BOUND_EXACT, Depth(std::min(int(depth) + 6, 127)),
                  MOVE_NONE, VALUE_NONE, TT.generation());
        return value;
      }
    }
  }

  // Step 8. Static evaluation of the node.
  Value eval;
  if (inCheck) {
    ss->staticEval = eval = VALUE_NONE;
    goto moves_loop;
  } else if (ttHit) {
    if ((ss->staticEval = eval = tte->eval()) == VALUE_NONE)
      eval = ss->staticEval = Eval::evaluate(pos);
    // The stored value is a better estimate when its bound allows.
    if (ttValue != VALUE_NONE && (tte->bound() & (ttValue > eval ? BOUND_LOWER : BOUND_UPPER)))
      eval = ttValue;
  } else {
    eval = ss->staticEval = (ss - 1)->currentMove != MOVE_NULL
                                ? Eval::evaluate(pos)
                                : -(ss - 1)->staticEval + NullMoveTempo;
    tte->save(posKey, VALUE_NONE, BOUND_NONE, DEPTH_NONE, MOVE_NONE, ss->staticEval,
              TT.generation());
  }

  if (ss->skipEarlyPruning) goto moves_loop;

  // Step 9. Razoring: hopeless shallow nodes drop into the quiescence search.
  if (!PvNode && depth < 4 && !ttMove && eval + razor_margin[depth] <= alpha) {
    if (depth <= ONE_PLY) return qsearch<NonPV, false>(pos, ss, alpha, beta, DEPTH_ZERO);
    const Value ralpha = alpha - razor_margin[depth];
    const Value v = qsearch<NonPV, false>(pos, ss, ralpha, ralpha + 1, DEPTH_ZERO);
    if (v <= ralpha) return v;
  }

  // Step 10. Futility pruning of the node: the evaluation beats beta by far.
  if (!rootNode && depth < 7 && eval - futility_margin(depth) >= beta && eval < VALUE_KNOWN_WIN &&
      pos.non_pawn_material(us))
    return eval;

  // Step 11. Null move search with verification at high depth.
  if (!PvNode && eval >= beta && (ss->staticEval >= beta - 35 * (depth - 6) || depth >= 13) &&
      pos.non_pawn_material(us)) {
    ss->currentMove = MOVE_NULL;
    ss->pairSlice = nullptr;

    const Depth R = Depth((823 + 67 * depth) / 256 + std::min(int(eval - beta) / PawnValueMg, 3));

    pos.do_null_move(st);
    (ss + 1)->skipEarlyPruning = true;
    Value nullValue = depth - R < ONE_PLY
                          ? -qsearch<NonPV, false>(pos, ss + 1, -beta, -beta + 1, DEPTH_ZERO)
                          : -search<NonPV>(pos, ss + 1, -beta, -beta + 1, depth - R, !cutNode);
    (ss + 1)->skipEarlyPruning = false;
    pos.undo_null_move();

    if (nullValue >= beta) {
      // An unproven mate is not returned.
      if (nullValue >= VALUE_MATE_IN_MAX_PLY) nullValue = beta;
      if (depth < 12 && std::abs(beta) < VALUE_KNOWN_WIN) return nullValue;

      ss->skipEarlyPruning = true;
      const Value v = depth - R < ONE_PLY
                          ? qsearch<NonPV, false>(pos, ss, beta - 1, beta, DEPTH_ZERO)
                          : search<NonPV>(pos, ss, beta - 1, beta, depth - R, false);
      ss->skipEarlyPruning = false;
      if (v >= beta) return nullValue;
    }
  }

  // Step 12. ProbCut: a good capture that beats beta by a margin at reduced
  // depth very likely beats beta at full depth.
  if (!PvNode && depth >= 5 && std::abs(beta) < VALUE_MATE_IN_MAX_PLY) {
    const Value rbeta = std::min(beta + 200, VALUE_INFINITE);
    const Depth rdepth = depth - Depth(4);
    MovePicker mp(pos, ttMove, rbeta - ss->staticEval);
    Move move;
    while ((move = mp.next_move()) != MOVE_NONE)
      if (pos.legal(move)) {
        ss->currentMove = move;
        ss->pairSlice = &thisThread->pairStats.slice(pos.moved_piece(move), to_sq(move));
        pos.do_move(move, st, pos.gives_check(move));
        const Value value = -search<NonPV>(pos, ss + 1, -rbeta, -rbeta + 1, rdepth, !cutNode);
        pos.undo_move(move);
        if (value >= rbeta) return value;
      }
  }

  // Step 13. Internal iterative deepening: find a move to try first.
  if (depth >= 6 && !ttMove && (PvNode || ss->staticEval + 256 >= beta)) {
    const Depth d = Depth(3 * depth / 4 - 2);
    ss->skipEarlyPruning = true;
    search<NT>(pos, ss, alpha, beta, d, cutNode);
    ss->skipEarlyPruning = false;
    tte = TT.probe(posKey, ttHit);
    ttMove = ttHit ? tte->move() : MOVE_NONE;
  }

moves_loop:  // the loop over the moves of the node
  const PieceToHistory* cmh = (ss - 1)->pairSlice;
  const PieceToHistory* fmh = (ss - 2)->pairSlice;
  const PieceToHistory* fmh2 = (ss - 4)->pairSlice;

  MovePicker mp(pos, ttMove, depth, ss);
  Value value = bestValue;
  const bool improving =
      ss->staticEval >= (ss - 2)->staticEval || (ss - 2)->staticEval == VALUE_NONE;
  const bool singularExtensionNode = !rootNode && depth >= 8 && ttMove && ttValue != VALUE_NONE &&
                                     !excludedMove && (tte->bound() & BOUND_LOWER) &&
                                     tte->depth() >= depth - 3;

  Move move;
  while ((move = mp.next_move()) != MOVE_NONE) {
    if (move == excludedMove) continue;
    // At the root, only the moves not yet placed by earlier MultiPV lines.
    if (rootNode && !std::count(thisThread->rootMoves.begin() + thisThread->pvIndex,
                                thisThread->rootMoves.end(), move))
      continue;

    ss->moveCount = ++moveCount;

    if (rootNode && thisThread == Threads.main() && Time.elapsed() > 3000)
      sync_cout << "info depth " << int(depth) << " currmove "
                << UCI::move(move, pos.is_chess960()) << " currmovenumber "
                << moveCount + thisThread->pvIndex << sync_endl;

    if (PvNode) (ss + 1)->pv = nullptr;

    Depth extension = DEPTH_ZERO;
    const bool captureOrPromotion = pos.capture_or_promotion(move);
    const Piece movedPiece = pos.moved_piece(move);
    const Square to = to_sq(move);
    const bool givesCheck = pos.gives_check(move);
    const bool moveCountPruning =
        depth < 16 && moveCount >= FutilityMoveCounts[improving][depth];

    // Check extension for checks that do not lose material.
    if (givesCheck && !moveCountPruning && pos.see_ge(move, VALUE_ZERO)) extension = ONE_PLY;

    // Singular extension: the table move is much better than every other move.
    if (singularExtensionNode && move == ttMove && !extension && pos.legal(move)) {
      const Value rBeta = std::max(ttValue - 2 * int(depth), -VALUE_MATE);
      ss->excludedMove = move;
      ss->skipEarlyPruning = true;
      value = search<NonPV>(pos, ss, rBeta - 1, rBeta, depth / 2, cutNode);
      ss->skipEarlyPruning = false;
      ss->excludedMove = MOVE_NONE;
      if (value < rBeta) extension = ONE_PLY;
    }

    const Depth newDepth = depth - ONE_PLY + extension;

    // Pruning at shallow depth.
    if (!rootNode && bestValue > VALUE_MATED_IN_MAX_PLY) {
      if (captureOrPromotion || givesCheck || advanced_pawn_push(pos, move)) {
        if (depth < 7 && !extension &&
            !pos.see_ge(move, Value(int(beta - alpha) - 400 - 35 * int(depth) * int(depth))))
          continue;
      } else {
        if (moveCountPruning) continue;

        const int lmrDepth =
            std::max(int(newDepth - reduction<PvNode>(improving, depth, moveCount)), 0);

        // Follow-up pruning: the move never worked after the previous moves.
        if (lmrDepth < 3 && (!cmh || (*cmh)[movedPiece][to] < 0) &&
            (!fmh || (*fmh)[movedPiece][to] < 0) &&
            (!fmh2 || (*fmh2)[movedPiece][to] < 0 || (cmh && fmh)))
          continue;

        // Futility pruning of the move.
        if (lmrDepth < 7 && !inCheck && ss->staticEval + 256 + 200 * lmrDepth <= alpha) continue;

        // A quiet move that loses material.
        if (lmrDepth < 8 && !pos.see_ge(move, Value(-35 * lmrDepth * lmrDepth))) continue;
      }
    }

    prefetch(TT.cluster_of(pos.key_after(move)));
    if (!rootNode && !pos.legal(move)) {
      ss->moveCount = --moveCount;
      continue;
    }

    ss->currentMove = move;
    ss->pairSlice = &thisThread->pairStats.slice(movedPiece, to);
    pos.do_move(move, st, givesCheck);

    // Late-move reductions: later moves are searched shallower first.
    bool doFullDepthSearch;
    if (depth >= 3 && moveCount > 1 && (!captureOrPromotion || moveCountPruning)) {
      int r = reduction<PvNode>(improving, depth, moveCount);

      if (captureOrPromotion)
        r -= r > 0;
      else {
        if (!PvNode && cutNode)
          r += 2;
        // A move that escapes a capture is reduced less.
        else if (type_of(move) == NORMAL &&
                 !pos.see_ge(make_move(to, from_sq(move)), VALUE_ZERO))
          r -= 2;

        ss->statScore = thisThread->historyStats[movedPiece][to] + (cmh ? (*cmh)[movedPiece][to] : 0) +
                        (fmh ? (*fmh)[movedPiece][to] : 0) + (fmh2 ? (*fmh2)[movedPiece][to] : 0) +
                        thisThread->fromToStats.get(us, move) - 8000;

        if (ss->statScore > 0 && (ss - 1)->statScore < 0)
          r -= 1;
        else if (ss->statScore < 0 && (ss - 1)->statScore > 0)
          r += 1;

        r = std::max(0, r - ss->statScore / 20000);
      }

      const Depth d = std::max(newDepth - Depth(r), ONE_PLY);
      value = -search<NonPV>(pos, ss + 1, -(alpha + 1), -alpha, d, true);
      doFullDepthSearch = value > alpha && d != newDepth;
    } else
      doFullDepthSearch = !PvNode || moveCount > 1;

    // Zero-window search at full depth.
    if (doFullDepthSearch)
      value = newDepth < ONE_PLY
                  ? -qsearch_child<NonPV>(pos, ss + 1, -(alpha + 1), -alpha, DEPTH_ZERO, givesCheck)
                  : -search<NonPV>(pos, ss + 1, -(alpha + 1), -alpha, newDepth, !cutNode);

    // Full-window search of the first move and of moves that raised alpha.
    if (PvNode && (moveCount == 1 || (value > alpha && (rootNode || value < beta)))) {
      (ss + 1)->pv = pv;
      (ss + 1)->pv[0] = MOVE_NONE;
      value = newDepth < ONE_PLY
                  ? -qsearch_child<PV>(pos, ss + 1, -beta, -alpha, DEPTH_ZERO, givesCheck)
                  : -search<PV>(pos, ss + 1, -beta, -alpha, newDepth, false);
    }

    pos.undo_move(move);

    // A stopped search returns at once; its value is never used.
    if (Signals.stop.load(std::memory_order_relaxed)) return VALUE_ZERO;

    if (rootNode) {
      RootMove& rm =
          *std::find(thisThread->rootMoves.begin(), thisThread->rootMoves.end(), move);
      if (moveCount == 1 || value > alpha) {
        rm.score = value;
        rm.pv.resize(1);
        for (const Move* m = (ss + 1)->pv; *m != MOVE_NONE; ++m) rm.pv.push_back(*m);
        if (moveCount > 1 && thisThread == Threads.main())
          ++static_cast<MainThread*>(thisThread)->bestMoveChanges;
      } else
        rm.score = -VALUE_INFINITE;  // moves that fail low keep their order
    }

    if (value > bestValue) {
      bestValue = value;
      if (value > alpha) {
        // A new best move in the main line disproves the easy move.
        if (PvNode && thisThread == Threads.main()) {
          const Move easy = EasyMove.get(pos.key());
          if (easy && (move != easy || moveCount > 1)) EasyMove.clear();
        }
        bestMove = move;
        if (PvNode && !rootNode) update_pv(ss->pv, move, (ss + 1)->pv);
        if (PvNode && value < beta)
          alpha = value;
        else
          break;  // fail high
      }
    }

    if (!captureOrPromotion && move != bestMove && quietCount < 64)
      quietsSearched[quietCount++] = move;
  }

  // Mate, stalemate, or every move excluded by a singular search.
  if (!moveCount)
    bestValue = excludedMove ? alpha : inCheck ? mated_in(ss->ply) : DrawValue[us];
  else if (bestMove) {
    if (!pos.capture_or_promotion(bestMove))
      update_stats(pos, ss, bestMove, quietsSearched, quietCount, stat_bonus(depth));
    if ((ss - 1)->moveCount == 1 && !pos.captured_piece())
      update_pair_stats(ss - 1, pos.piece_on(prevSq), prevSq, refuted_penalty(depth));
  }
  // Every move failed low: the previous quiet move was a good one.
  else if (depth >= 3 && !pos.captured_piece() && is_ok((ss - 1)->currentMove))
    update_pair_stats(ss - 1, pos.piece_on(prevSq), prevSq, stat_bonus(depth));

  tte->save(posKey, to_table_value(bestValue, ss->ply),
            bestValue >= beta        ? BOUND_LOWER
            : PvNode && bestMove ? BOUND_EXACT
                                     : BOUND_UPPER,
            depth, bestMove, ss->staticEval, TT.generation());

  return bestValue;
}

}  // namespace

namespace Search {

void init() {
  for (int imp = 0; imp <= 1; ++imp)
    for (int d = 1; d < 64; ++d)
      for (int mc = 1; mc < 64; ++mc) {
        const int r = int(std::lround(std::log(d) * std::log(mc) * 0.5));
        Reductions[NonPV][imp][d][mc] = r + (!imp && r >= 2);
        Reductions[PV][imp][d][mc] = std::max(r - 1, 0);
      }
}

Value search_root(Position& pos, Stack* ss, Value alpha, Value beta, Depth depth) {
  return search<PV>(pos, ss, alpha, beta, depth, false);
}

void check_time() {
  const std::int64_t elapsed = Time.elapsed();

  // A pondering search is never stopped by the clock.
  if (Limits.ponder) return;

  if ((Limits.use_time_management() && elapsed > Time.maximum() - 10) ||
      (Limits.moveTime && elapsed >= Limits.moveTime) ||
      (Limits.nodes && std::int64_t(Threads.nodes_searched()) >= Limits.nodes))
    Signals.stop = true;
}

void EasyMoveManager::update(Position& pos, const std::vector<Move>& newPv) {
  stableCount = newPv[2] == expectedPv[2] ? stableCount + 1 : 0;

  if (!std::equal(newPv.begin(), newPv.begin() + 3, expectedPv)) {
    std::copy(newPv.begin(), newPv.begin() + 3, expectedPv);
    StateInfo st[2];
    pos.do_move(newPv[0], st[0], pos.gives_check(newPv[0]));
    pos.do_move(newPv[1], st[1], pos.gives_check(newPv[1]));
    expectedKey = pos.key();
    pos.undo_move(newPv[1]);
    pos.undo_move(newPv[0]);
  }
}

}  // namespace Search
