// Specialised endgame knowledge. An Endgame object, bound to one strong side, either
// evaluates a position outright (a Value, side to move's point of view) or returns a
// ScaleFactor for the endgame half of the general evaluation (SCALE_FACTOR_NONE when
// it has no verdict). Each search thread owns an Endgames registry that maps material
// keys to these objects; the material probe (material.h) looks them up.
#ifndef VELTRANE_EVAL_ENDGAME_H
#define VELTRANE_EVAL_ENDGAME_H

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "board/position.h"
#include "board/types.h"

// The endgame functions; those below SCALING_FUNCTIONS evaluate, the others scale.
enum EndgameType {
  KNNK,    // two knights against a bare king
  KXK,     // mating material against a bare king
  KBNK,    // bishop and knight against a bare king
  KPK,     // king and pawn against king
  KRKP,    // rook against pawn
  KRKB,    // rook against bishop
  KRKN,    // rook against knight
  KQKP,    // queen against pawn
  KQKR,    // queen against rook

  SCALING_FUNCTIONS,
  KBPsK,   // bishop and pawns against anything
  KQKRPs,  // queen against rook and pawns
  KRPKR,   // rook and pawn against rook
  KRPKB,   // rook and pawn against bishop
  KRPPKRP, // rook and two pawns against rook and pawn
  KPsK,    // pawns against a bare king
  KBPKB,   // bishop and pawn against bishop
  KBPPKB,  // bishop and two pawns against bishop
  KBPKN,   // bishop and pawn against knight
  KNPK,    // knight and pawn against king
  KNPKB,   // knight and pawn against bishop
  KPKP     // pawn against pawn
};

// The result type of an endgame function: Value or ScaleFactor.
template <EndgameType E>
using eg_type = typename std::conditional<(E < SCALING_FUNCTIONS), Value, ScaleFactor>::type;

// Interface of every endgame function with result type T.
template <typename T>
struct EndgameBase {
  virtual ~EndgameBase() = default;
  virtual Color strong_side() const = 0;
  virtual T operator()(const Position&) const = 0;
};

// One endgame function, bound to its strong side.
template <EndgameType E, typename T = eg_type<E>>
struct Endgame : public EndgameBase<T> {
  explicit Endgame(Color c) : strongSide(c), weakSide(~c) {}
  Color strong_side() const override { return strongSide; }
  T operator()(const Position& pos) const override;

 private:
  Color strongSide, weakSide;
};

// The functions, defined in endgame.cpp.
template <> Value Endgame<KNNK>::operator()(const Position&) const;
template <> Value Endgame<KXK>::operator()(const Position&) const;
template <> Value Endgame<KBNK>::operator()(const Position&) const;
template <> Value Endgame<KPK>::operator()(const Position&) const;
template <> Value Endgame<KRKP>::operator()(const Position&) const;
template <> Value Endgame<KRKB>::operator()(const Position&) const;
template <> Value Endgame<KRKN>::operator()(const Position&) const;
template <> Value Endgame<KQKP>::operator()(const Position&) const;
template <> Value Endgame<KQKR>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KBPsK>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KQKRPs>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KRPKR>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KRPKB>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KRPPKRP>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KPsK>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KBPKB>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KBPPKB>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KBPKN>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KNPK>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KNPKB>::operator()(const Position&) const;
template <> ScaleFactor Endgame<KPKP>::operator()(const Position&) const;

// Registry of the functions reachable by one material key, both colours of each.
// Built once by its owning thread and read-only afterwards.
class Endgames {
  template <typename T>
  using Map = std::map<Key, std::unique_ptr<EndgameBase<T>>>;

  // The map of the functions of kind T.
  template <typename T>
  Map<T>& map() { return std::get<Map<T>>(maps); }
  template <typename T>
  const Map<T>& map() const { return std::get<Map<T>>(maps); }

  // Stores E under the material key of code, once with each colour as the strong side.
  template <EndgameType E, typename T = eg_type<E>>
  void add(const std::string& code);

  std::tuple<Map<Value>, Map<ScaleFactor>> maps;

 public:
  // Registers every function reachable by a material key.
  Endgames();

  // The function of kind T stored under the material key, or null.
  template <typename T>
  EndgameBase<T>* probe(Key key) const {
    auto it = map<T>().find(key);
    return it != map<T>().end() ? it->second.get() : nullptr;
  }
};

#endif
