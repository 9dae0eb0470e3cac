// The texts' trie, its fallbacks set breadth first, so that a node's fallback, being
// shallower, is complete when the node's is worked out.
#include "database/query/text_matcher.h"

#include <algorithm>

namespace Trovik::Querying {

namespace {

// ASCII letters in lower case, every other byte as it is (the "C" locale's tolower, without
// its call per byte: a query reads every name of the index through here).
unsigned char lower(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

int TextMatcher::child(int node, unsigned char c) const {
  for (int k = nodes[std::size_t(node)].firstChild; k >= 0; k = nodes[std::size_t(k)].nextSibling)
    if (nodes[std::size_t(k)].byte == c)
      return k;
  return -1;
}

TextMatcher::TextMatcher(const std::vector<std::string>& texts) : nodes(1) {
  for (const std::string& t : texts) {
    int at = 0;
    for (char ch : t) {
      const unsigned char c = lower(ch);
      int next = child(at, c);
      if (next < 0) {
        next = int(nodes.size());
        Node n;
        n.byte = c;
        n.nextSibling = nodes[std::size_t(at)].firstChild;
        nodes.push_back(n);
        nodes[std::size_t(at)].firstChild = next;
      }
      at = next;
    }
    nodes[std::size_t(at)].ends = true;
  }
  // Breadth first: nodes in the order their depth reaches them.
  std::vector<int> order{0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int u = order[i];
    for (int v = nodes[std::size_t(u)].firstChild; v >= 0; v = nodes[std::size_t(v)].nextSibling) {
      order.push_back(v);
      int f = nodes[std::size_t(u)].fallback, to = -1;
      if (u != 0)
        for (;; f = nodes[std::size_t(f)].fallback) {
          to = child(f, nodes[std::size_t(v)].byte);
          if (to >= 0 || f == 0)
            break;
        }
      Node& n = nodes[std::size_t(v)];
      n.fallback = to >= 0 ? to : 0;
      n.ends = n.ends || nodes[std::size_t(n.fallback)].ends;
    }
  }
  for (int c = 0; c < 256; ++c)
    fromRoot[c] = std::max(0, child(0, lower(char(c))));
}

bool TextMatcher::found_in(std::string_view name) const {
  if (nodes[0].ends)
    return true;
  int at = 0;
  for (char ch : name) {
    if (at == 0) {
      at = fromRoot[static_cast<unsigned char>(ch)];
    } else {
      const unsigned char c = lower(ch);
      int next;
      while ((next = child(at, c)) < 0 && at != 0)
        at = nodes[std::size_t(at)].fallback;
      at = next < 0 ? 0 : next;
    }
    if (at && nodes[std::size_t(at)].ends)
      return true;
  }
  return false;
}

}  // namespace Trovik::Querying
