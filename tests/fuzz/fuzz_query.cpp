// Fuzz target: the query compiler of "trovik" on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/position.h"
#include "database/query.h"
#include "startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    init_tables();
    return true;
  }();
  (void)ready;
  Trovik::Data query;
  std::string error;
  Trovik::compile(std::string(reinterpret_cast<const char*>(data), size), query, error);
  return 0;
}
