// Fuzz target: the query compiler of "trovik" on any text, with its warnings; a refused
// query must say why, and every message stays short whatever the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/position.h"
#include "database/query/compiler.h"
#include "app/startup.h"

using Trovik::Querying::Query;
using Trovik::Querying::Warnings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    init_tables();
    return true;
  }();
  (void)ready;
  Query query;
  std::string error;
  Warnings warnings;
  const bool compiled = Trovik::Querying::compile(std::string(reinterpret_cast<const char*>(data), size),
                                        query, error, &warnings);
  if (compiled ? query.conditions.empty() : error.empty() || error.size() > 400)
    __builtin_trap();
  for (const std::string& w : warnings)
    if (w.size() > 400)
      __builtin_trap();
  return 0;
}
