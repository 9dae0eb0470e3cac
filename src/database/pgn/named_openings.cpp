// The named openings' table: the embedded text read line by line, each opening's moves
// played with the PGN move reader from the start position.
#include "database/pgn/named_openings.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "board/position.h"
#include "database/common/json_text.h"
#include "database/format/opening_names_text.h"
#include "database/pgn/san.h"

namespace Trovik {

namespace {

// The longest opening line the table plays, in move words.
constexpr std::size_t MOST_WORDS = 128;

// The key of the position a line of movetext reaches ("1. e4 c5 2. Nf3"), or 0 when a
// word is not a legal move there (or the line is longer than MOST_WORDS); plies is set
// to its number of moves.
Key line_key(std::string_view movetext, std::size_t& plies) {
  std::string words;  // the move words, each ended by a NUL, as the scanner hands them over
  std::size_t count = 0;
  for (std::size_t at = 0; at < movetext.size();) {
    const std::size_t end = std::min(movetext.find(' ', at), movetext.size());
    const std::string_view word = movetext.substr(at, end - at);
    if (!word.empty() && word.back() != '.')  // not a move number
      words.append(word).push_back('\0'), ++count;
    at = end + 1;
  }
  plies = count;
  if (count > MOST_WORDS)
    return 0;
  auto states = std::make_unique<StateInfo[]>(MOST_WORDS + 1);
  Position pos;
  pos.set(StartFEN, false, &states[0], nullptr);
  Parser::start_game_budget(count);
  std::size_t corrected = 0, n = 0;
  const char* end = words.data() + words.size();
  for (const char* w = words.data(); w < end; w += std::strlen(w) + 1) {
    const Move m = Parser::san_to_move(pos, w, std::strlen(w), end, corrected);
    if (m == MOVE_NONE || m == MOVE_NULL)
      return 0;
    pos.do_move(m, states[++n], pos.gives_check(m));
  }
  return pos.key();
}

}  // namespace

const NamedOpenings& NamedOpenings::get() {
  static const NamedOpenings table;
  return table;
}

NamedOpenings::NamedOpenings() {
  std::vector<std::string_view> lines;
  const std::string_view text(OpeningNamesText, OpeningNamesSize);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.substr(0, 4) != "eco\t")
      lines.push_back(line);
    at = end + 1;
  }
  std::size_t places = 16;
  while (places < 4 * lines.size())
    places *= 2;
  slots.assign(places, Slot{0, NO_OPENING});
  mask = places - 1;
  for (const std::string_view line : lines) {
    const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) {
      list.push_back({});  // keeps the numbers of the lines after it
      continue;
    }
    list.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1)});
    std::size_t plies = 0;
    if (const Key key = line_key(line.substr(tab2 + 1), plies)) {
      add(key, OpeningNumber(list.size()));
      deepestPly = std::max(deepestPly, plies);
    }
  }
}

void NamedOpenings::add(Key key, OpeningNumber n) {
  std::size_t i = std::size_t(key) & mask;
  while (slots[i].number != NO_OPENING) {
    if (slots[i].key == key)
      return;  // named by an earlier line
    i = (i + 1) & mask;
  }
  slots[i] = {key, n};
}

OpeningNumber NamedOpenings::last_along(const std::vector<std::uint64_t>& keys) const {
  OpeningNumber last = NO_OPENING;
  for (const std::uint64_t k : keys)
    if (const OpeningNumber n = at(Key(k)))
      last = n;
  return last;
}

void append_opening_json(std::string& out, const NamedOpening& o) {
  out += "{\"eco\": ";
  append_json_string(out, o.eco);
  out += ", \"name\": ";
  append_json_string(out, o.name);
  out += "}";
}

std::string fold_case(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z')
      out[i] = char(c + 32);
    // U+00C0 .. U+00DE (but U+00D7, the multiplication sign) are C3 80 .. C3 9E.
    else if (c == 0xC3 && i + 1 < out.size()) {
      const unsigned char next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97)
        out[i + 1] = char(next + 32);
      ++i;
    }
  }
  return out;
}

}  // namespace Trovik
