// The benchmark: runs one limit over a list of positions (the built-in set,
// the current position or the lines of a file) and reports time, nodes and
// speed on standard error. It also carries the "perft" command, whose limit
// type counts the leaves of the legal move tree instead of searching.
#ifndef VELTRANE_UCI_BENCHMARK_H
#define VELTRANE_UCI_BENCHMARK_H

#include <cstdint>
#include <istream>

#include "board/position.h"
#include "board/types.h"

// Runs the benchmark described by the words of is ("hash threads limit
// source type", each optional) on the positions of the source; current is
// only read, for its FEN. False when an argument or the file was refused.
bool benchmark(const Position& current, std::istream& is);

// Makes a running benchmark or perft end soon, without its summary (called by
// another thread, for a "stop" read meanwhile); the next one to start after
// allow_benchmark() runs whole.
void stop_benchmark();
void allow_benchmark();

namespace Search {

// Leaves of the legal move tree of the given depth below pos, counting the
// last ply from the size of the move list. The root variant prints each
// legal move with its count and accepts any depth (1 or less counts every
// move once); the inner one needs depth 2 or more. After stop_benchmark()
// both return at once with a part of the count.
template <bool Root> std::uint64_t perft(Position& pos, Depth depth);

}  // namespace Search

#endif
