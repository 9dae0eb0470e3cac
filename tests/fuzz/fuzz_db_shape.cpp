// Fuzz target: the test of a database's shape on any bytes given as a database file. It
// never reads past the bytes (they are copied to a buffer of their own size), and it
// accepts or refuses with one of its messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/format/db_shape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::string why = Trovik::Format::not_a_database("x.idx", bytes.data(), bytes.size());
  const std::string refusal = "x.idx is not a database made by make";
  if (!why.empty() && why != refusal &&
      why != refusal + "; it looks like a PGN file: run make first" &&
      why != refusal + "; it looks like an index file: give its database, x")
    std::abort();
  return 0;
}
