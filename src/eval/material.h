// Material balance: everything the evaluation needs that depends only on how many
// pieces of each kind each side has. One entry per material configuration, cached
// per search thread under the position's material key: the game phase, the
// imbalance correction, the specialised evaluation or scaling functions that apply
// (see endgame.h) and the default scale factors of drawish material.
#ifndef VELTRANE_EVAL_MATERIAL_H
#define VELTRANE_EVAL_MATERIAL_H

#include <cstdint>

#include "board/position.h"
#include "board/types.h"
#include "eval/endgame.h"
#include "eval/hashtable.h"

namespace Material {

// One cache entry. The function pointers refer to objects owned elsewhere (the
// thread's endgame registry or the static generic objects), never by the entry.
struct Entry {
  // The imbalance correction as a Score, the same in both phases.
  Score imbalance() const { return make_score(value, value); }
  // Game phase, 0 (pure endgame) to 128 (full middlegame).
  Phase game_phase() const { return Phase(gamePhase); }
  // True when a specialised evaluation replaces the whole evaluation.
  bool specialized_eval_exists() const { return evaluationFunction != nullptr; }
  // Value of the specialised evaluation, side to move's point of view.
  Value evaluate(const Position& pos) const { return (*evaluationFunction)(pos); }

  // Scale factor for the endgame half when c is the stronger side: the verdict of
  // c's scaling function if it has one, else the stored default factor.
  ScaleFactor scale_factor(const Position& pos, Color c) const {
    if (scalingFunction[c]) {
      ScaleFactor sf = (*scalingFunction[c])(pos);
      if (sf != SCALE_FACTOR_NONE) return sf;
    }
    return ScaleFactor(factor[c]);
  }

  Key key;
  std::int16_t value;
  std::uint8_t factor[COLOR_NB];
  EndgameBase<Value>* evaluationFunction;
  EndgameBase<ScaleFactor>* scalingFunction[COLOR_NB];
  int gamePhase;
};

using Table = HashTable<Entry, 8192>;

// Returns the entry for the position's material, filling it first on a miss.
// Uses the material table and endgame registry of the thread owning pos.
Entry* probe(const Position& pos);

}  // namespace Material

#endif
