// JSON strings from PGN bytes.
#include "database/common/json_text.h"

namespace Trovik {

// The lead byte c picks the length and the range of the second byte. cont fails past the end, so a
// sequence cut short gives 0; p[0] is read unchecked, so left must be at least 1.
std::size_t utf8_length(const unsigned char* p, std::size_t left) {
  auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  const unsigned c = p[0];
  // 0xC0 and 0xC1 would only begin overlong forms of ASCII, so they fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // A second byte under 0xA0 would spell a value below U+0800, which has a shorter form.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogate halves
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // A second byte above 0x8F would pass U+10FFFF, the last code point.
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

void append_json_string(std::string& out, std::string_view bytes) {
  static const char Hex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  out += '"';
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 15];
          } else
            out += char(c);
      }
      ++i;
    } else if (const std::size_t len = utf8_length(p + i, n - i)) {
      out.append(bytes.data() + i, len);
      i += len;
    } else {
      // A Latin-1 character: U+0080..U+00FF in two UTF-8 bytes.
      out += char(0xC0 | c >> 6);
      // For 0xE9 the top two bits gave 0xC3 above; the low six give 0xA9 here.
      out += char(0x80 | (c & 0x3F));
      ++i;
    }
  }
  out += '"';
}

}  // namespace Trovik
