// Fuzz target: the PGN scanner and the SAN decoder through the recorder, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/make.h"
#include "startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    init_tables();
    Parser::init();
    return true;
  }();
  (void)ready;
  MemoryWriter out;
  Parser::MakeStats stats;
  std::string error;
  const char* text = reinterpret_cast<const char*>(data);
  Parser::build_database(text, text + size, 0, out, stats, error);
  return 0;
}
