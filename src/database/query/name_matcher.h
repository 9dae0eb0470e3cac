// Whether a tag's text fits one of the texts of a header condition. Texts and tags are
// compared folded (text_fold.h). A text of one word (no blank, comma or full stop between
// letters) is found anywhere in the tag, as a part of it. With person names, a text of
// more words is a person's name and is compared by family name and given names:
//  - a name is split into words at blanks, commas and full stops; other punctuation is
//    dropped from the word ("Vachier-Lagrave" and "Vachier Lagrave" are the same family
//    name, "O'Kelly" reads "okelly");
//  - "Family, Given Given" (a comma) has the family name before the first comma;
//  - without a comma, both orders are read: "Given Family" (the last word is the family
//    name) and "Family Given" (the first word is); particles ("van", "de", "von", "da" ...)
//    go with the family name that follows them: "Loek van Wely" is "van Wely, Loek";
//  - two names are the same person when their family names are equal and their given
//    names agree one by one from the first, as far as both have them: equal words, or
//    an initial and a word that starts with it ("M" fits "Magnus"); a name without given
//    names agrees with any.
// So "Carlsen, Magnus" fits "Carlsen,M", "Carlsen, Magnus" and "Magnus Carlsen", not
// "Carlsen, Henrik"; "Carlsen," (a family name alone) fits every Carlsen, not "Carlsena".
// The header filter asks once per dictionary name, not per game.
#ifndef VELTRANE_DATABASE_QUERY_NAME_MATCHER_H
#define VELTRANE_DATABASE_QUERY_NAME_MATCHER_H

#include <string>
#include <string_view>
#include <vector>

#include "database/query/text_matcher.h"

namespace Trovik {

class NameMatcher {
 public:
  // The texts of one field; personNames: the tags are the names of players.
  NameMatcher(const std::vector<std::string>& texts, bool personNames);
  // True when the tag fits one of the texts. Safe to call from several threads at once.
  bool accepts(std::string_view tag) const;

  // One way of reading a person's name: the family name (its words joined) and the
  // given names.
  struct Reading {
    std::string family;
    std::vector<std::string> given;
  };
  // The readings of a name (none when it has no word).
  static std::vector<Reading> readings(std::string_view folded);

 private:
  std::vector<std::vector<Reading>> people; // the readings of each text of more words
  TextMatcher parts;                        // the texts of one word, folded
  bool anyPart = false;                     // there is such a text
  // The family names of all readings: a name can be one of the people only when its
  // words, run together, contain one (most names of a dictionary are ruled out so).
  TextMatcher families;
};

}  // namespace Trovik

#endif
