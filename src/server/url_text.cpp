/*
 * Query strings are split at the raw & and = before each piece is decoded, so an escaped separator
 * stays inside its name or value.
 */
#include "server/url_text.h"

namespace Server {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decoded(std::string_view text, bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high, low;
    if (text[i] == '%' && i + 2 < text.size() && (high = hex_digit(text[i + 1])) >= 0 &&
        (low = hex_digit(text[i + 2])) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a literal plus that is not turned into a space.
      out += char(high * 16 + low);
      i += 2;
    } else if (plusIsSpace && text[i] == '+')
      out += ' ';
    else
      out += text[i];
  }
  return out;
}

bool query_value(std::string_view query, std::string_view name, std::string& value) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // npos + 1 wraps to 0, so without the test an unmatched last pair would be searched forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (percent_decoded(pair.substr(0, eq), true) == name) {
      // A name without "=" counts as found, with an empty value.
      value = eq == std::string_view::npos ? std::string() : percent_decoded(pair.substr(eq + 1), true);
      return true;
    }
  }
  return false;
}

}  // namespace Server
