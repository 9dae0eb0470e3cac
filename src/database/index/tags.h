// The tag reader: the tags at the start of a game's text, read for the index writer and
// to name a game that "make" skips.
#ifndef VELTRANE_DATABASE_INDEX_TAGS_H
#define VELTRANE_DATABASE_INDEX_TAGS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace Trovik::Indexing {

// The bytes the tag reader looks for: white space, the bytes that end a tag name, and
// those that end or interrupt a tag value.
namespace TagBytes {
enum : std::uint8_t { SPACE = 1, NAME_END = 2, VALUE_STOP = 4 };
constexpr std::uint8_t class_of(unsigned char c) {
  return std::uint8_t((c == ' ' || c == '\t' || c == '\n' || c == '\r' ? SPACE | NAME_END : 0) |
                      (c == '"' || c == ']' ? NAME_END : 0) |
                      (c == '"' || c == '\n' || c == '\\' ? VALUE_STOP : 0));
}
struct Table {
  std::uint8_t classes[256];
  constexpr Table() : classes() {
    for (int c = 0; c < 256; ++c)
      classes[c] = class_of(static_cast<unsigned char>(c));
  }
};
inline constexpr Table Classes;
inline bool is(char c, std::uint8_t what) { return Classes.classes[static_cast<unsigned char>(c)] & what; }
}  // namespace TagBytes

// Calls f(name, value) for each tag at the start of a game's text, in order; stops at
// the first byte that is neither white space, a comment or escape line, nor a tag.
// Values lose their quotes; \" and \\ stand for " and \. A value is a view of the text, or
// of a copy that lasts until f returns where escapes had to be taken out.
template <typename F> void for_each_tag(const char* p, const char* end, F f) {
  using TagBytes::is;
  std::string value;
  while (p < end) {
    if (is(*p, TagBytes::SPACE)) {
      ++p;
      continue;
    }
    if (*p == '{' || *p == ';' || *p == '%') {  // a comment or escape line among the tags
      const char close = *p == '{' ? '}' : '\n';
      while (p < end && *p != close)
        ++p;
      p += p < end;
      continue;
    }
    if (*p != '[')
      return;
    const char* name = ++p;
    while (p < end && !is(*p, TagBytes::NAME_END))
      ++p;
    const std::string_view tagName(name, std::size_t(p - name));
    while (p < end && is(*p, TagBytes::SPACE))
      ++p;
    if (p >= end || *p != '"') {  // no value: the tag is passed over
      while (p < end && *p != ']' && *p != '\n')
        ++p;
      p += p < end && *p == ']';
      continue;
    }
    const char* valueStart = ++p;
    bool escaped = false;
    for (;;) {
      while (p < end && !is(*p, TagBytes::VALUE_STOP))
        ++p;
      if (p >= end || *p != '\\')
        break;
      const bool pair = p + 1 < end && (p[1] == '"' || p[1] == '\\');
      escaped |= pair;
      p += 1 + pair;
    }
    std::string_view tagValue(valueStart, std::size_t(p - valueStart));
    if (escaped) {
      value.clear();
      for (const char* q = valueStart; q < p; ++q) {
        if (*q == '\\' && q + 1 < p && (q[1] == '"' || q[1] == '\\'))
          ++q;
        value += *q;
      }
      tagValue = value;
    }
    while (p < end && *p != ']' && *p != '\n')
      ++p;
    p += p < end && *p == ']';
    if (!tagName.empty())
      f(tagName, tagValue);
  }
}

}  // namespace Trovik::Indexing

#endif
