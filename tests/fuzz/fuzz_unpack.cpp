// Fuzz target: the unpacking of packed PGN files on any bytes, for each packing (the first
// byte chooses it). It must end without a fault and leave the PGN file exactly when it
// reports success.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "database/pgn/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    std::cerr.rdbuf(new std::stringbuf);  // what it prints is not looked at
    std::string name = std::filesystem::temp_directory_path() / "fuzz-unpack-XXXXXX";
    return mkdtemp(&name[0]) ? name : std::filesystem::temp_directory_path().string();
  }();
  if (size == 0)
    return 0;
  static const char* const Suffixes[] = {".gz", ".bz2", ".xz", ".zst"};
  const std::string packed = folder + "/f.pgn" + Suffixes[data[0] % 4], text = folder + "/f.pgn";
  if (std::FILE* f = std::fopen(packed.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  std::string error;
  const bool ok = Trovik::Pgn::unpack(packed, Trovik::Pgn::packing_of(packed), text, false, error);
  struct stat st;
  if (ok != (::stat(text.c_str(), &st) == 0) || ok != error.empty())
    std::abort();
  std::remove(text.c_str());
  std::remove(packed.c_str());
  return 0;
}
