// An independent reading of the named openings for the database tests: a small board of
// its own that plays SAN move words (it shares no code with the program), the opening
// tables of data/opening-names read with it, and the names of positions and games as the
// tests expect them: a position is known by its pieces, side to move, castling rights and
// en-passant square (kept only when a pawn of the side to move stands beside the pawn that
// made the double step).
#ifndef VELTRANE_TESTS_DATABASE_OPENING_ORACLE_H
#define VELTRANE_TESTS_DATABASE_OPENING_ORACLE_H

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace openingtest {

class SanBoard {
 public:
  SanBoard() {
    const std::string back = "RNBQKBNR";
    for (int f = 0; f < 8; ++f) {
      at[f] = back[f], at[8 + f] = 'P', at[48 + f] = 'p', at[56 + f] = char(back[f] + 32);
      for (int r = 2; r < 6; ++r) at[8 * r + f] = '.';
    }
  }

  // Plays a SAN word ("Nbxd7+", "exd6", "O-O", "e8=Q"); false when it names no single
  // legal move.
  bool play(std::string w) {
    while (!w.empty() && std::string("+#!?").find(w.back()) != std::string::npos) w.pop_back();
    if (w == "O-O" || w == "O-O-O") return castle(w.size() == 3);
    char promotion = 0;
    const std::size_t eq = w.find('=');
    if (eq != std::string::npos) {
      if (eq + 1 >= w.size()) return false;
      promotion = w[eq + 1];
      w = w.substr(0, eq);
    }
    if (w.size() < 2) return false;
    const char piece = std::string("KQRBN").find(w[0]) != std::string::npos ? w[0] : 'P';
    const int to = square(w.substr(w.size() - 2));
    if (to < 0) return false;
    std::string hint = w.substr(piece == 'P' ? 0 : 1, w.size() - 2 - (piece == 'P' ? 0 : 1));
    if (!hint.empty() && hint.back() == 'x') hint.pop_back();
    int from = -1;
    for (int s = 0; s < 64; ++s) {
      if (at[s] != (white ? piece : char(piece + 32)) || !fits(s, hint) || !reaches(s, to)) continue;
      if (!safe_after(s, to)) continue;
      if (from >= 0) return false;  // ambiguous
      from = s;
    }
    if (from < 0) return false;
    move(from, to, promotion);
    return true;
  }

  // The position as the tests compare positions.
  std::string id() const {
    std::string out;
    for (int s = 0; s < 64; ++s) out += at[s];
    out += white ? " w " : " b ";
    out += rights.empty() ? "-" : rights;
    out += " " + std::to_string(ep);
    return out;
  }

 private:
  static int square(const std::string& t) {
    if (t.size() != 2 || t[0] < 'a' || t[0] > 'h' || t[1] < '1' || t[1] > '8') return -1;
    return (t[1] - '1') * 8 + (t[0] - 'a');
  }
  static bool fits(int s, const std::string& hint) {
    for (char c : hint)
      if ((c >= 'a' && c <= 'h' && s % 8 != c - 'a') || (c >= '1' && c <= '8' && s / 8 != c - '1')) return false;
    return true;
  }
  bool mine(char c, bool w) const { return c != '.' && (c < 'a') == w; }
  bool clear_between(int a, int b) const {
    const int df = (b % 8 > a % 8) - (b % 8 < a % 8), dr = (b / 8 > a / 8) - (b / 8 < a / 8);
    for (int s = a + df + 8 * dr; s != b; s += df + 8 * dr)
      if (at[s] != '.') return false;
    return true;
  }
  // True when the piece on s attacks t on this board (a pawn: diagonally forward), what
  // stands on t aside.
  bool attacks(int s, int t) const {
    const char p = char(at[s] < 'a' ? at[s] : at[s] - 32);
    const int df = std::abs(t % 8 - s % 8), dr = std::abs(t / 8 - s / 8);
    if (s == t) return false;
    switch (p) {
      case 'P': return df == 1 && t / 8 - s / 8 == (at[s] == 'P' ? 1 : -1);
      case 'N': return df * dr == 2;
      case 'K': return df <= 1 && dr <= 1;
      case 'B': return df == dr && clear_between(s, t);
      case 'R': return (df == 0 || dr == 0) && clear_between(s, t);
      case 'Q': return (df == dr || df == 0 || dr == 0) && clear_between(s, t);
    }
    return false;
  }
  bool reaches(int s, int t) const {
    if (mine(at[t], white)) return false;
    if (at[s] != 'P' && at[s] != 'p') return attacks(s, t);
    const int up = white ? 8 : -8;
    if (s % 8 == t % 8) return at[t] == '.' && (t == s + up || (t == s + 2 * up && at[s + up] == '.' && s / 8 == (white ? 1 : 6)));
    return attacks(s, t) && (at[t] != '.' || t == ep);
  }
  bool attacked(int t, bool byWhite) const {
    for (int s = 0; s < 64; ++s)
      if (mine(at[s], byWhite) && attacks(s, t)) return true;
    return false;
  }
  bool safe_after(int from, int to) const {
    SanBoard b = *this;
    b.move(from, to, 0);
    for (int s = 0; s < 64; ++s)
      if (b.at[s] == (white ? 'K' : 'k')) return !b.attacked(s, !white);
    return false;
  }
  bool castle(bool kingSide) {
    const int k = white ? 4 : 60;
    if (at[k] != (white ? 'K' : 'k') || rights.find(white ? (kingSide ? 'K' : 'Q') : (kingSide ? 'k' : 'q')) == std::string::npos)
      return false;
    move(k, k + (kingSide ? 2 : -2), 0);
    return true;
  }
  void drop_right(char r) {
    const std::size_t p = rights.find(r);
    if (p != std::string::npos) rights.erase(p, 1);
  }
  void move(int from, int to, char promotion) {
    const char p = at[from];
    if ((p == 'P' || p == 'p') && to == ep && at[to] == '.') at[to + (p == 'P' ? -8 : 8)] = '.';
    if ((p == 'K' || p == 'k') && std::abs(to - from) == 2) {  // castling: the rook too
      const int rookFrom = to > from ? from + 3 : from - 4, rookTo = to > from ? from + 1 : from - 1;
      at[rookTo] = at[rookFrom], at[rookFrom] = '.';
    }
    at[to] = promotion ? (p == 'P' ? promotion : char(promotion + 32)) : p;
    at[from] = '.';
    for (int s : {from, to}) {
      if (s == 4) drop_right('K'), drop_right('Q');
      if (s == 60) drop_right('k'), drop_right('q');
      if (s == 7) drop_right('K');
      if (s == 0) drop_right('Q');
      if (s == 63) drop_right('k');
      if (s == 56) drop_right('q');
    }
    ep = -1;
    if ((p == 'P' || p == 'p') && std::abs(to - from) == 16) {
      const char theirs = p == 'P' ? 'p' : 'P';
      if ((to % 8 > 0 && at[to - 1] == theirs) || (to % 8 < 7 && at[to + 1] == theirs)) ep = (from + to) / 2;
    }
    white = !white;
  }

  char at[64];
  bool white = true;
  std::string rights = "KQkq";
  int ep = -1;
};

struct Opening {
  std::string eco, name;
};

// The named positions of data/opening-names: the first line of the tables that reaches a
// position names it.
class Names {
 public:
  Names() {
    for (const char* part : {"a", "b", "c", "d", "e"}) {
      std::ifstream in(std::string(VELTRANE_TEST_DATA) + "/../../data/opening-names/" + part + ".tsv");
      std::string line;
      while (std::getline(in, line)) {
        const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (line.rfind("eco\t", 0) == 0 || t2 == std::string::npos) continue;
        std::istringstream words(line.substr(t2 + 1));
        SanBoard b;
        bool played = true;
        for (std::string w; played && words >> w;)
          if (w.back() != '.') played = b.play(w);
        if (played) byPosition.emplace(b.id(), Opening{line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1)});
      }
    }
  }
  // The opening named at the position, or null.
  const Opening* at(const std::string& id) const {
    const auto it = byPosition.find(id);
    return it == byPosition.end() ? nullptr : &it->second;
  }
  // The last named position along the moves (at most `plies` of them), or null.
  const Opening* last_along(const std::vector<std::string>& moves, std::size_t plies = 1 << 20) const {
    SanBoard b;
    const Opening* last = nullptr;
    for (std::size_t i = 0; i < moves.size() && i < plies && b.play(moves[i]); ++i)
      if (const Opening* o = at(b.id())) last = o;
    return last;
  }
  // The opening at the position the moves reach, or null.
  const Opening* after(const std::vector<std::string>& moves) const {
    SanBoard b;
    for (const std::string& m : moves)
      if (!b.play(m)) return nullptr;
    return at(b.id());
  }

 private:
  std::map<std::string, Opening> byPosition;
};

inline const Names& names() {
  static const Names table;
  return table;
}

}  // namespace openingtest

#endif
