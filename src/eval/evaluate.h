// The static evaluation: a sum of packed (middlegame, endgame) terms for White
// minus Black, blended by the game phase, scaled for drawish endgames and returned
// from the side to move's point of view. The search uses evaluate<false>; trace()
// runs the recording variant and formats the table printed by the "eval" command.
#ifndef VELTRANE_EVAL_EVALUATE_H
#define VELTRANE_EVAL_EVALUATE_H

#include <string>

#include "board/types.h"

class Position;

namespace Eval {

// Bonus of the side to move.
constexpr Value Tempo = Value(20);

// The largest static evaluation. Legal but absurd material (fourteen queens)
// would sum past the mate scores; the search adds margins of a few queens to
// static values, and with this bound they still stay below every mate score.
constexpr Value MaxEvaluation = Value(2 * VALUE_KNOWN_WIN);

// Static evaluation of pos for the side to move, tempo included, within
// +-MaxEvaluation. With DoTrace the terms are also recorded for trace(); the
// value is the same.
template <bool DoTrace = false>
Value evaluate(const Position& pos);

// The evaluation of pos broken down by term and side, in pawns, followed by the
// total from White's point of view.
std::string trace(const Position& pos);

}  // namespace Eval

#endif
