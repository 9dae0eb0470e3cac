// "merge [--headers] SKIP LIMIT MS SHARDS": the answer of a database cut into SHARDS shards,
// from the shards' answers. Each shard's database was made from a piece of one PGN file
// with the piece's place in the whole file as its offset base ("make PIECE --base OFFSET"),
// so that its offsets are those of the whole file, and answered the same query with no
// skip and a limit of skip + limit (none when LIMIT is 0). The merged document is the one
// "trovik" gives on the database of the whole file: the shards' matches in shard order,
// skip and limit applied to the whole list, the totals summed (with a limit, over the
// shards up to the one that completes skip + limit matches, as the scan leaves out the
// pieces after it), the next moves summed and sorted again; MS is the time the shards
// took, in milliseconds. --headers: the query lists tags by name (see MergeWindow).
#ifndef VELTRANE_DATABASE_COMMANDS_MERGE_H
#define VELTRANE_DATABASE_COMMANDS_MERGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>

namespace Trovik {

struct MergeWindow {
  std::uint64_t skip = 0, limit = 0, elapsedMs = 0;
  // Every match lists its tags: one that a shard wrote without them (none of the names
  // asked for is a tag of the shard's games) gets an empty "headers" object.
  bool headers = false;
};

// Reads `shards` answer documents from `in`, one after the other, and writes the
// merged document (without a final line feed) to `out`. False with the reason when a
// document is missing, is not JSON or is not an answer document, when only some of them
// list next moves, or when more than white space follows the last one.
bool merge_answers(std::istream& in, std::size_t shards, const MergeWindow& window,
                   std::string& out, std::string& error);

// The one-shot command: the arguments as above, the answers on standard input, the
// merged document on standard output. False with a message on standard error.
bool merge_command(std::istream& args, std::FILE* answers);

}  // namespace Trovik

#endif
