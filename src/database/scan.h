// Database scan: each thread scans one part of the mapped database file, replays every
// game record of its part from the start position and runs the query's rule programs at
// every ply. Record boundaries are the chain that starts at word 0 (each record ends at
// its first 0 word after the 5-word header); the parts are cut at record starts proven
// to lie on that chain, so every record is scanned by exactly one thread, whatever the
// bytes and the thread count.
#ifndef VELTRANE_DATABASE_SCAN_H
#define VELTRANE_DATABASE_SCAN_H

#include <cstddef>
#include <cstdint>

#include "database/trovik.h"

namespace Trovik {

// The first word of slice `index` of `count` slices of a file of `size` words.
std::uint64_t slice_start(std::uint64_t size, std::size_t index, std::size_t count);

// The first record of the part of the file that slice `index` of `count` scans: a record
// start on the chain near the slice start (size when none; slice_boundary(count) is size).
// Every record lies in exactly one part [slice_boundary(i), slice_boundary(i + 1)).
std::uint64_t slice_boundary(const std::uint16_t* words, std::uint64_t size, std::size_t index,
                             std::size_t count);

// Scans slice `index` of `count` slices: fills data.matches and data.movesScanned.
void scan_slice(Data& data, std::size_t index, std::size_t count);

}  // namespace Trovik

#endif
