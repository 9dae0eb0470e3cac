// Text from PGN files inside the JSON answer. PGN files hold UTF-8, Latin-1 and bytes that
// are neither; the answer must stay valid JSON, which is UTF-8. Valid UTF-8 sequences
// are kept as they are; every other byte is read as a Latin-1 character and written in
// UTF-8 (0xE9 becomes "é"), so no byte is lost and every text has one reading.
#ifndef VELTRANE_DATABASE_COMMON_JSON_TEXT_H
#define VELTRANE_DATABASE_COMMON_JSON_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace Trovik {

// The length of the valid UTF-8 sequence of two or more bytes at p (left bytes from there
// on), or 0 when none starts there: such a byte is read as a Latin-1 character.
std::size_t utf8_length(const unsigned char* p, std::size_t left);

// Appends bytes to out as a JSON string: quotes around, '"' and '\' escaped, control
// characters as \n, \t ... or \u00XX, the rest as described above.
void append_json_string(std::string& out, std::string_view bytes);

}  // namespace Trovik

#endif
