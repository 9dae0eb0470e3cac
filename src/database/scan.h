// Database scan: each thread scans one slice of the mapped database file, replays every
// game record that begins in its slice from the start position and runs the query's
// rule programs at every ply. Record boundaries are the chain that starts at word 0
// (each record ends at its first 0 word after the 5-word header); a thread finds the
// first record of its slice from a few candidate starts that provably contain it, so
// every record is scanned by exactly one thread, whatever the bytes and thread count.
#ifndef VELTRANE_DATABASE_SCAN_H
#define VELTRANE_DATABASE_SCAN_H

#include <cstddef>
#include <cstdint>

#include "database/trovik.h"

namespace Trovik {

// The first word of slice `index` of `count` slices of a file of `size` words.
std::uint64_t slice_start(std::uint64_t size, std::size_t index, std::size_t count);

// The word index of the first record that begins at or after the start of slice `index`
// (size when there is none).
std::uint64_t first_record(const std::uint16_t* words, std::uint64_t size, std::size_t index,
                           std::size_t count);

// Scans slice `index` of `count` slices: fills data.matches and data.movesScanned.
void scan_slice(Data& data, std::size_t index, std::size_t count);

}  // namespace Trovik

#endif
