// Makes an index file's checksums fit its bytes as they are, so that tests and fuzz
// targets reach the checks behind them with bytes of their choosing.
#ifndef VELTRANE_TESTS_INDEX_SEAL_H
#define VELTRANE_TESTS_INDEX_SEAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/format/index_format.h"

inline void seal_index(std::uint8_t* bytes, std::size_t size) {
  if (size < sizeof(Trovik::Format::IndexHeader))
    return;
  Trovik::Format::IndexHeader h;
  std::memcpy(&h, bytes, sizeof(h));
  for (Trovik::Format::IndexSectionPlace& s : h.sections)
    if (s.offset <= size && s.size <= size - s.offset)
      s.hash = Trovik::Format::section_hash(bytes + s.offset, std::size_t(s.size));
  h.headerHash = XXH3_64bits(&h, offsetof(Trovik::Format::IndexHeader, headerHash));
  std::memcpy(bytes, &h, sizeof(h));
}

#endif
