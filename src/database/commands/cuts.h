// "cuts FILE N": where a PGN file may be cut into at most N shards that, each made on its
// own, hold the same games at the same offsets (plus the shard's start) as the database of
// the whole file. The places are the offsets at which the scanner of "make" starts a game
// that it hands over: shard k starts at the first such offset at or after k/N of the file
// (and after the shard before it). A game the scanner skips (another variant) or joins
// with the next (tags only) never starts a shard.
#ifndef VELTRANE_DATABASE_COMMANDS_CUTS_H
#define VELTRANE_DATABASE_COMMANDS_CUTS_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

namespace Parser {

// The start offsets of at most `shards` shards of the PGN text [text, text + size), the
// first 0 (an empty text, or one shard: only 0).
std::vector<std::uint64_t> shard_cuts(const char* text, std::uint64_t size, std::size_t shards);

// The one-shot command: prints the start offsets, one a line. False with a message on
// standard error when the file cannot be mapped or N is not a count of at least 1.
bool cuts_command(std::istream& args);

}  // namespace Parser

#endif
