// Finds whether a name contains any of many texts, ignoring ASCII letter case, in one pass
// over the name's bytes: the texts are a trie whose nodes know the longest proper suffix
// of their text that is also in the trie, so a mismatch falls back there instead of
// starting over. Building costs the texts' total length; a name costs its length, however
// many texts there are. Most bytes of most names are read at the root, where a table of
// all 256 bytes (letter case folded in) gives the next node at once.
#ifndef VELTRANE_DATABASE_QUERY_TEXT_MATCHER_H
#define VELTRANE_DATABASE_QUERY_TEXT_MATCHER_H

#include <string>
#include <string_view>
#include <vector>

namespace Trovik::Querying {

class TextMatcher {
 public:
  // The texts (their letter case does not count); an empty text is in every name.
  explicit TextMatcher(const std::vector<std::string>& texts);
  // True when the name, ASCII letters taken as lower case, contains one of the texts.
  bool found_in(std::string_view name) const;

 private:
  struct Node {
    int firstChild = -1, nextSibling = -1;
    int fallback = 0;   // the node of the longest proper suffix that is in the trie
    unsigned char byte = 0;
    bool ends = false;  // a text ends here or at a suffix of it
  };
  int child(int node, unsigned char c) const;
  std::vector<Node> nodes;
  int fromRoot[256];  // the node that each byte leads to from the root (0: the root)
};

}  // namespace Trovik::Querying

#endif
