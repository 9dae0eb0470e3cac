// Folding: decode a character, lower it, write it back in UTF-8.
#include "database/query/text_fold.h"

#include <cstdint>

#include "database/common/json_text.h"

namespace Trovik {

namespace {

// The lower case of a code point, for ASCII, Latin-1 and Latin Extended-A.
std::uint32_t lower(std::uint32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return c + 0x20;
  if (c < 0x100 || c > 0x17F)
    return c;
  if (c == 0x130)
    return 'i';  // capital I with a dot
  if (c == 0x178)
    return 0xFF;  // capital Y with diaeresis, whose small letter is in Latin-1
  // Capitals and small letters alternate, the capital on even code points from U+0100 to
  // U+0137 and from U+014A to U+0177, on odd ones from U+0139 to U+0148 and U+0179 to
  // U+017E; U+0138, U+0149 and U+017F have no capital.
  const bool evenCapitals = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if ((evenCapitals && c % 2 == 0) || (oddCapitals && c % 2 == 1))
    return c + 1;
  return c;
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  for (char ch : bytes)
    if (static_cast<unsigned char>(ch) >= 0x80)
      return false;
  return true;
}

void fold_case(std::string_view bytes, std::string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    std::uint32_t c = p[i];
    std::size_t len = c < 0x80 ? 1 : utf8_length(p + i, n - i);
    if (len > 1) {
      c &= 0x7F >> len;  // the lead byte's value bits
      for (std::size_t k = 1; k < len; ++k)
        c = c << 6 | (p[i + k] & 0x3F);
    } else
      len = 1;  // ASCII, or a byte read as its Latin-1 character
    append_utf8(out, lower(c));
    i += len;
  }
}

}  // namespace Trovik
