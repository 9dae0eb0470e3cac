// The named openings' table: the embedded text read line by line, each opening's moves
// played with the PGN move reader from the start position.
#include "database/pgn/named_openings.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "board/position.h"
#include "database/common/json_text.h"
#include "database/common/work_pool.h"
#include "database/format/opening_names_text.h"
#include "database/pgn/san.h"

namespace Trovik::Pgn {

namespace {

// The longest opening line the table plays, in move words.
constexpr std::size_t MOST_WORDS = 128;

// The parts of the lines that threads play at once.
constexpr std::size_t PLAYING_PARTS = 8;

// The move words of a line of movetext ("1. e4 c5 2. Nf3"), move numbers left out.
std::vector<std::string_view> move_words(std::string_view movetext) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < movetext.size();) {
    const std::size_t end = std::min(movetext.find(' ', at), movetext.size());
    const std::string_view word = movetext.substr(at, end - at);
    if (!word.empty() && word.back() != '.')
      words.push_back(word);
    at = end + 1;
  }
  return words;
}

// A position a line reaches: its key (0 when a word of the line is not a legal move
// there) and its pawns on their start squares (NamedOpenings::home_pawns).
struct Reached {
  Key key = 0;
  unsigned homePawns = 0;
};

// Plays the lines of `order` (sorted by their moves) and sets the position each reaches.
// A line goes on from the position of the line before it where their moves agree, so
// most moves are played once.
void play_lines(const std::vector<std::vector<std::string_view>>& lines, const std::size_t* order,
                std::size_t count, std::vector<Reached>& reached) {
  auto states = std::make_unique<StateInfo[]>(MOST_WORDS + 1);
  Position pos;
  pos.set(StartFEN, false, &states[0], nullptr);
  std::vector<std::string_view> played;  // the moves on the board
  std::vector<Move> moves;
  std::string buffer;                    // a line's words, each ended by a NUL
  for (const std::size_t* i = order; i < order + count; ++i) {
    const std::vector<std::string_view>& words = lines[*i];
    if (words.empty() || words.size() > MOST_WORDS)
      continue;
    std::size_t same = 0;
    while (same < played.size() && same < words.size() && played[same] == words[same])
      ++same;
    for (; played.size() > same; played.pop_back(), moves.pop_back())
      pos.undo_move(moves.back());
    buffer.clear();
    for (const std::string_view w : words)
      buffer.append(w).push_back('\0');
    const char* end = buffer.data() + buffer.size();
    const char* w = buffer.data();
    for (std::size_t k = 0; k < same; ++k)
      w += words[k].size() + 1;
    start_game_budget(words.size());
    std::size_t corrected = 0;
    for (std::size_t k = same; k < words.size(); w += words[k++].size() + 1) {
      const Move m = san_to_move(pos, w, words[k].size(), end, corrected);
      if (m == MOVE_NONE || m == MOVE_NULL)
        break;
      pos.do_move_lean(m, states[played.size() + 1]);
      played.push_back(words[k]);
      moves.push_back(m);
    }
    if (played.size() == words.size())
      reached[*i] = {pos.key(), NamedOpenings::home_pawns(pos.pieces(WHITE, PAWN),
                                                          pos.pieces(BLACK, PAWN))};
  }
}

}  // namespace

const NamedOpenings& NamedOpenings::get() {
  static const NamedOpenings table;
  return table;
}

// The lines are played in parts on the work pool, then their positions are named in the
// data's order, so that the first line of a position names it.
NamedOpenings::NamedOpenings() {
  std::vector<std::vector<std::string_view>> lines;
  const std::string_view text(Format::OpeningNamesText, Format::OpeningNamesSize);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.substr(0, 4) == "eco\t")
      continue;
    const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) {
      list.push_back({});  // keeps the numbers of the lines after it
      lines.emplace_back();
      continue;
    }
    list.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1)});
    lines.push_back(move_words(line.substr(tab2 + 1)));
  }
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lines[a] < lines[b]; });
  std::vector<Reached> reached(lines.size());
  const std::size_t parts = std::max<std::size_t>(1, std::min(PLAYING_PARTS, lines.size() / 64));
  Common::run_parallel(parts, [&](std::size_t p) {
    const std::size_t from = order.size() * p / parts, to = order.size() * (p + 1) / parts;
    play_lines(lines, order.data() + from, to - from, reached);
  });
  std::size_t size = 16;
  while (size < 2 * lines.size())
    size *= 2;
  places.assign(size, Place());
  mask = size - 1;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (reached[i].key) {
      add(reached[i].key, OpeningNumber(i + 1));
      reach[reached[i].homePawns >> 6] |= std::uint64_t(1) << (reached[i].homePawns & 63);
      deepestPly = std::max(deepestPly, lines[i].size());
    }
  // A set of pawns can still reach a named position when it holds the pawns of one, or a
  // set with one pawn less can.
  for (unsigned pawn = 0; pawn < 16; ++pawn)
    for (unsigned h = 0; h < 65536; ++h)
      if (h >> pawn & 1 && reach[(h ^ 1u << pawn) >> 6] >> ((h ^ 1u << pawn) & 63) & 1)
        reach[h >> 6] |= std::uint64_t(1) << (h & 63);
}

void NamedOpenings::add(Key key, OpeningNumber n) {
  filter[key >> 54] |= std::uint64_t(1) << (key >> 48 & 63);
  std::size_t i = std::size_t(key) & mask;
  while (places[i].number != NO_OPENING) {
    if (places[i].key == key)
      return;  // named by an earlier line
    i = (i + 1) & mask;
  }
  places[i] = {key, n};
}

OpeningNumber NamedOpenings::further(std::size_t i, Key key) const {
  for (i = (i + 1) & mask;; i = (i + 1) & mask) {
    if (places[i].key == key)
      return places[i].number;
    if (places[i].number == NO_OPENING)
      return NO_OPENING;
  }
}

OpeningNumber NamedOpenings::last_along(const std::vector<std::uint64_t>& line) const {
  OpeningNumber last = NO_OPENING;
  for (const std::uint64_t k : line)
    if (const OpeningNumber n = at(Key(k)))
      last = n;
  return last;
}

void append_opening_json(std::string& out, const NamedOpening& o) {
  out += "{\"eco\": ";
  Common::append_json_string(out, o.eco);
  out += ", \"name\": ";
  Common::append_json_string(out, o.name);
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

}  // namespace Trovik::Pgn
