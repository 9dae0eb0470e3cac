// Fuzz target: "merge" on any text as the shards' answers, with a skip, a limit,
// --headers and a shard count taken from the first bytes. A refusal must say why; a
// merged document must be JSON whose "match count" is the length of its list of matches.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "database/commands/merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3)
    return 0;
  Trovik::MergeWindow window;
  window.skip = data[0] % 4;
  window.headers = data[0] & 4;
  window.limit = data[1] % 4;
  window.elapsedMs = data[2];
  const std::size_t shards = 1 + data[2] % 3;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 3, size - 3));
  std::string out, error;
  if (!Trovik::merge_answers(in, shards, window, out, error))
    return error.empty() ? (__builtin_trap(), 0) : 0;
  const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
  if (doc.is_discarded() || doc["match count"] != doc["matches"].size())
    __builtin_trap();
  return 0;
}
