// The text of a request target: %XX escapes decoded, and the named values of a query
// string ("fen=...&multipv=3", where "+" stands for a space as a browser's form writes it).
#ifndef VELTRANE_SERVER_URL_TEXT_H
#define VELTRANE_SERVER_URL_TEXT_H

#include <string>
#include <string_view>

namespace Server {

// text with each %XX decoded (a "%" without two hex digits stays as it is), and each "+"
// read as a space when plusIsSpace.
std::string percent_decoded(std::string_view text, bool plusIsSpace);

// The decoded value of the first "name=value" of a query string into value; false when
// the name is not there.
bool query_value(std::string_view query, std::string_view name, std::string& value);

}  // namespace Server

#endif
