// The shape of a database file, as "make" writes it: records one after the other, each
// with its 64-bit PGN offset (below 2^63), a result word from 1 to 4, its moves (never 0,
// never from a square to itself, at most the longest game's) and a 0 word. The first
// records of a file given as a database must have it, so that a PGN or an index file
// given by mistake is refused instead of being read as games.
#ifndef VELTRANE_DATABASE_FORMAT_DB_SHAPE_H
#define VELTRANE_DATABASE_FORMAT_DB_SHAPE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace Trovik::Format {

// "" when the bytes of the file at path (size of them) open with records of that shape
// (an empty file is an empty database), else the message: "<path> is not a database made
// by make", followed by "; it looks like a PGN file: run make first" or "; it looks like
// an index file: give its database, <name>" where the bytes tell which.
std::string not_a_database(const std::string& path, const std::uint8_t* bytes, std::size_t size);

}  // namespace Trovik::Format

#endif
