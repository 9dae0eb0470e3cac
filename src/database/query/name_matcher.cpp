// Names: split into words, read in their possible orders, compared reading by reading.
#include "database/query/name_matcher.h"

#include <algorithm>

#include "database/query/text_fold.h"

namespace Trovik {

namespace {

bool separates(char c) { return c == ' ' || c == '\t' || c == ',' || c == '.'; }

// Bytes kept in a word: ASCII letters and digits, and every byte of a character past ASCII.
bool kept(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Words that go with the family name after them.
bool particle(const std::string& w) {
  static const char* const Particles[] = {"van", "von", "der", "den", "de",  "del", "della", "di",
                                          "da",  "du",  "des", "la",  "le",  "ten", "ter",   "zu",
                                          "dos", "das", "do",  "al",  "el",  "ben", "bin",   "ibn"};
  return std::any_of(std::begin(Particles), std::end(Particles), [&](const char* p) { return w == p; });
}

// The words of a folded text, and the number of words before its first comma (-1: none).
std::vector<std::string> words_of(std::string_view text, int& beforeComma) {
  std::vector<std::string> words;
  std::string word;
  beforeComma = -1;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (separates(c)) {
      if (!word.empty())
        words.push_back(std::move(word));
      word.clear();
      if (c == ',' && beforeComma < 0)
        beforeComma = int(words.size());
    } else if (kept(c))
      word += c;
  }
  return words;
}

NameMatcher::Reading reading(const std::vector<std::string>& words, std::size_t familyFrom,
                             std::size_t familyTo) {
  NameMatcher::Reading r;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (i >= familyFrom && i < familyTo)
      r.family += words[i];
    else
      r.given.push_back(words[i]);
  return r;
}

// One character of UTF-8 (an initial).
bool one_letter(const std::string& w) {
  return !w.empty() && std::all_of(w.begin() + 1, w.end(), [](char c) {
           return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
         });
}

bool given_agree(const std::string& a, const std::string& b) {
  if (a == b)
    return true;
  const std::string& initial = a.size() < b.size() ? a : b;
  const std::string& full = a.size() < b.size() ? b : a;
  return one_letter(initial) && full.compare(0, initial.size(), initial) == 0;
}

bool same_person(const NameMatcher::Reading& a, const NameMatcher::Reading& b) {
  if (a.family != b.family)
    return false;
  for (std::size_t i = 0; i < a.given.size() && i < b.given.size(); ++i)
    if (!given_agree(a.given[i], b.given[i]))
      return false;
  return true;
}

// A text is read as a person's name when it has a comma or more than one word.
bool is_name(std::string_view folded) {
  int beforeComma;
  return words_of(folded, beforeComma).size() > 1 || beforeComma >= 0;
}

}  // namespace

std::vector<NameMatcher::Reading> NameMatcher::readings(std::string_view folded) {
  int beforeComma;
  const std::vector<std::string> words = words_of(folded, beforeComma);
  const std::size_t n = words.size();
  if (n == 0)
    return {};
  if (beforeComma >= 0)
    return {reading(words, 0, std::size_t(beforeComma))};
  if (n == 1)
    return {reading(words, 0, 1)};
  // "Given Family": the last word and the particles before it.
  std::size_t from = n - 1;
  while (from > 1 && particle(words[from - 1]))
    --from;
  // "Family Given": the first word after the leading particles.
  std::size_t to = 0;
  while (to + 1 < n && particle(words[to]))
    ++to;
  return {reading(words, from, n), reading(words, 0, to + 1)};
}

namespace {

// The texts read as names, folded: their readings.
std::vector<std::vector<NameMatcher::Reading>> people_of(const std::vector<std::string>& texts,
                                                         bool personNames) {
  std::vector<std::vector<NameMatcher::Reading>> people;
  std::string f;
  for (const std::string& t : texts) {
    fold_case(t, f);
    if (personNames && is_name(f))
      people.push_back(NameMatcher::readings(f));
  }
  return people;
}

// The other texts, folded.
std::vector<std::string> parts_of(const std::vector<std::string>& texts, bool personNames) {
  std::vector<std::string> parts;
  std::string f;
  for (const std::string& t : texts) {
    fold_case(t, f);
    if (!personNames || !is_name(f))
      parts.push_back(f);
  }
  return parts;
}

std::vector<std::string> family_names(const std::vector<std::vector<NameMatcher::Reading>>& people) {
  std::vector<std::string> families;
  for (const auto& person : people)
    for (const NameMatcher::Reading& r : person)
      families.push_back(r.family);
  return families;
}

}  // namespace

NameMatcher::NameMatcher(const std::vector<std::string>& texts, bool personNames)
    : people(people_of(texts, personNames)),
      parts(parts_of(texts, personNames)),
      anyPart(texts.size() > people.size()),
      families(family_names(people)) {}

bool NameMatcher::accepts(std::string_view tag) const {
  // Buffers of each thread, so that a dictionary of names costs no allocation per name.
  thread_local std::string folded, joined;
  const bool ascii = is_ascii(tag);
  if (!ascii)
    fold_case(tag, folded);
  const std::string_view text = ascii ? tag : std::string_view(folded);
  if (anyPart && parts.found_in(text))
    return true;
  if (people.empty())
    return false;
  joined.clear();
  for (char c : text)
    if (kept(c))
      joined += c;
  if (!families.found_in(joined))
    return false;
  if (ascii)
    fold_case(tag, folded);
  const std::vector<Reading> own = readings(folded);
  for (const std::vector<Reading>& person : people)
    for (const Reading& a : person)
      for (const Reading& b : own)
        if (same_person(a, b))
          return true;
  return false;
}

}  // namespace Trovik
