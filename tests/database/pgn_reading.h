// An independent reading of PGN text for the database tests: where each game starts, its
// tags (by regular expression) and its move words, normalised as the program writes
// SAN. It knows nothing of chess rules and shares no code with the program, so answers
// of the program can be checked against it.
#ifndef VELTRANE_TESTS_DATABASE_PGN_READING_H
#define VELTRANE_TESTS_DATABASE_PGN_READING_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pgntest {

struct Game {
  std::size_t start = 0;  // byte offset of the game's first tag
  std::size_t end = 0;    // byte offset just past its last character that is not white space
  std::map<std::string, std::string> tags;
  std::vector<std::string> moves;  // as normalised() gives them
};

// The move word as the program writes SAN: annotations ("!", "?") dropped, castling
// with letters O, check marks kept ("0-0+" -> "O-O+").
inline std::string normalised(std::string w) {
  while (!w.empty() && (w.back() == '!' || w.back() == '?'))
    w.pop_back();
  const std::size_t mark = w.find_first_of("+#");
  const std::string body = w.substr(0, mark), marks = mark == std::string::npos ? "" : w.substr(mark);
  if (body == "0-0") return "O-O" + marks;
  if (body == "0-0-0") return "O-O-O" + marks;
  return w;
}

// The real files of ../shared/pgn the database tests compare with this reading (every game
// of them is stored): under the sanitizers, where the program runs many times slower, only
// the smallest.
inline std::vector<std::string> checked_files() {
  if (std::getenv("VELTRANE_SANITIZE")) return {"chesslib_Morphy_UTF8.pgn"};
  return {"pgnmentor_Fischer.pgn", "chesslib_Morphy_UTF8.pgn", "chesslib_cup.pgn"};
}

// The games of a PGN text whose games start with a tag line at the start of a line.
inline std::vector<Game> read_games(const std::string& text) {
  std::vector<std::size_t> starts;
  bool inTags = false;
  // A byte order mark at the start marks the file, not its first game.
  for (std::size_t p = text.compare(0, 3, "\xEF\xBB\xBF") ? 0 : 3; p < text.size(); p = text.find('\n', p) + 1) {
    const bool tagLine = text[p] == '[';
    if (tagLine && !inTags) starts.push_back(p);
    if (text[p] != '\r' && text[p] != '\n') inTags = tagLine;
    if (text.find('\n', p) == std::string::npos) break;
  }
  std::vector<Game> games;
  static const std::regex tag(R"re(^\[(\w+)\s+"((?:[^"\\]|\\.)*)"\]\s*$)re");
  static const std::regex word(R"re(([KQRBNOa-h0][^\s.]*))re");
  for (std::size_t i = 0; i < starts.size(); ++i) {
    Game g;
    g.start = starts[i];
    const std::size_t limit = i + 1 < starts.size() ? starts[i + 1] : text.size();
    g.end = text.find_last_not_of(" \t\r\n", limit - 1) + 1;
    std::size_t p = g.start;
    while (p < g.end && text[p] == '[') {
      std::size_t eol = text.find('\n', p);
      if (eol == std::string::npos || eol > g.end) eol = g.end;
      std::string line = text.substr(p, eol - p);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::smatch m;
      // A tag name that comes again keeps its first value; \" and \\ stand for " and \.
      if (std::regex_match(line, m, tag))
        g.tags.emplace(m[1], std::regex_replace(m[2].str(), std::regex(R"(\\([\\"]))"), "$1"));
      p = eol + 1;
    }
    // Movetext: drop comments, variations and NAGs, then take every word that starts like
    // a move (move numbers end in "."; results are left out below).
    std::string plain;
    int depth = 0;
    for (std::size_t k = std::min(p, g.end); k < g.end; ++k) {
      const char c = text[k];
      if (c == '{') {
        k = text.find('}', k);
        if (k == std::string::npos || k >= g.end) break;
        plain += ' ';
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        depth -= depth > 0;
        plain += ' ';
      } else if (!depth) {
        plain += c;
      }
    }
    std::istringstream words(plain);
    for (std::string w; words >> w;) {
      const std::size_t dot = w.find_last_of('.');
      if (dot != std::string::npos) w = w.substr(dot + 1);
      if (w.empty() || w[0] == '$' || w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*")
        continue;
      if (std::regex_match(w, word)) g.moves.push_back(normalised(w));
    }
    games.push_back(g);
  }
  return games;
}

}  // namespace pgntest

#endif
