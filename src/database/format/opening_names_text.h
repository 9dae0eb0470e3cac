// The named openings as the build embeds them: the five files of data/opening-names one
// after the other (each a header line "eco<TAB>name<TAB>pgn", then one opening a line),
// written by CMake into a generated source. The index records the stamp of the text it
// was classified with, so that an index made with other names is refused.
#ifndef VELTRANE_DATABASE_FORMAT_OPENING_NAMES_TEXT_H
#define VELTRANE_DATABASE_FORMAT_OPENING_NAMES_TEXT_H

#include <xxhash.h>

#include <cstddef>
#include <cstdint>

namespace Trovik {

extern const char OpeningNamesText[];
extern const std::size_t OpeningNamesSize;

// The XXH3 of the text.
inline std::uint64_t opening_names_stamp() {
  static const std::uint64_t stamp = XXH3_64bits(OpeningNamesText, OpeningNamesSize);
  return stamp;
}

}  // namespace Trovik

#endif
