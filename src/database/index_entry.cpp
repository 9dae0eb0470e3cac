// One game's index entry: its tags read from the PGN text, the fixed fields packed from
// them, and its facts from a replay of the record on the scan's own board, so that the
// facts describe exactly the positions the scan will see.
#include "database/index.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "board/bitboard.h"
#include "database/replay.h"

namespace Trovik {

namespace {

// The number of a run of digits, or -1 when the text is not one (or too long).
int number_of(std::string_view t) {
  if (t.empty() || t.size() > 5)
    return -1;
  int n = 0;
  for (char c : t) {
    if (c < '0' || c > '9')
      return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
    t.remove_suffix(1);
  return t;
}

std::uint8_t late(std::uint64_t ply) { return std::uint8_t(std::min<std::uint64_t>(ply, LATE_PLY)); }

// Replays the record's moves and fills the facts (all but the record's place).
void fill_facts(GameFacts& f, const std::uint8_t* record, std::size_t size) {
  static const Piece Kinds[10] = {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN,
                                  B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN};
  std::memset(&f, 0, sizeof(f));
  std::memset(f.pawnLeaves, LATE_PLY, sizeof(f.pawnLeaves));
  std::memset(f.drops, LATE_PLY, sizeof(f.drops));
  const std::size_t n = size >= 12 ? (size - 12) / 2 : 0;
  f.result = size >= 9 ? std::uint8_t(record[8] & 0x3F) : 0;
  f.plies = std::uint16_t(std::min<std::size_t>(n, 0xFFFF));
  Replay board;
  board.reset();
  unsigned home = 0xFFFF;  // pawns not yet seen off their start square
  int lost[10] = {};       // pieces of each kind seen lost
  int men = 32, pawnCount = 16;
  for (std::size_t p = 0;; ++p) {
    // Bits 0..7: White's pawns still on a2..h2, bits 8..15: Black's on a7..h7.
    const Bitboard pawns = board.byType[PAWN];
    const unsigned still = unsigned((pawns & board.byColor[WHITE]) >> 8 & 0xFF) |
                           unsigned((pawns & board.byColor[BLACK]) >> 48 & 0xFF) << 8;
    for (unsigned left = home & ~still; left; left &= left - 1)
      f.pawnLeaves[__builtin_ctz(left)] = late(p);
    home &= still;
    // A count falls only with a capture or a promotion (fewer men or fewer pawns).
    const int nowMen = popcount(board.byType[ALL_PIECES]), nowPawns = popcount(pawns);
    if (nowMen != men || nowPawns != pawnCount)
      for (int k = 0; k < 10; ++k)
        for (const int have = KindCount[k % 5];
             lost[k] < have && board.count[Kinds[k]] < have - lost[k];)
          f.drops[KindSlot[k % 5] + 15 * (k / 5) + lost[k]++] = late(p);
    men = nowMen, pawnCount = nowPawns;
    // Only the side that moved can have come to new squares.
    for (Color c : {WHITE, BLACK})
      if (p == 0 || c != board.sideToMove)
        for (PieceType pt = PAWN; pt <= KING; ++pt)
          f.visited[6 * c + pt - PAWN] |= board.byType[pt] & board.byColor[c];
    if (p >= n)
      break;
    const Move m = Move(record[10 + 2 * p] | record[11 + 2 * p] << 8);
    f.promoted |= type_of(m) == PROMOTION;
    board.play(m);
  }
  for (int k = 0; k < 10; ++k)
    f.finalCount[k] = std::uint8_t(std::min(board.count[Kinds[k]], 255));
}

}  // namespace

std::uint32_t packed_date(std::string_view text) {
  text = trimmed(text);
  const int year = number_of(text.substr(0, 4));
  if (text.size() < 4 || year <= 0)
    return 0;
  // A part is known when it is a number in range behind a dot.
  auto part = [&](std::size_t at, int most) {
    const int v = text.size() >= at + 2 && text[at - 1] == '.' ? number_of(text.substr(at, 2)) : -1;
    return v >= 1 && v <= most ? std::uint32_t(v) : 0u;
  };
  const std::uint32_t month = part(5, 12);
  const std::uint32_t day = month ? part(8, 31) : 0;
  return std::uint32_t(year) << 9 | month << 5 | day;
}

std::uint16_t packed_elo(std::string_view text) {
  const int v = number_of(trimmed(text));
  return v > 0 && v < 65536 ? std::uint16_t(v) : 0;
}

std::uint16_t packed_eco(std::string_view text) {
  text = trimmed(text);
  if (text.size() < 3 || text[0] < 'A' || text[0] > 'E')
    return 0;
  const int v = number_of(text.substr(1, 2));
  if (v < 0 || (text.size() > 3 && text[3] >= '0' && text[3] <= '9'))
    return 0;
  return std::uint16_t((text[0] - 'A' + 1) * 100 + v);
}

std::uint64_t record_hash(const void* bytes, std::size_t size) { return XXH3_64bits(bytes, size); }

IndexedGame describe_game(const Parser::GameText& g, std::uint64_t pgnOffset,
                          const std::uint8_t* record, std::size_t size) {
  IndexedGame e;
  fill_facts(e.facts, record, size);
  e.recordWords = size / 2;
  e.recordHash = record_hash(record, size);
  GameHeader& h = e.header;
  std::memset(&h, 0, sizeof(h));
  h.white = h.black = h.event = h.site = h.round = NO_STRING;
  // The game's text without the white space around it.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const char* first = g.text;
  const char* last = g.textEnd;
  while (first < last && blank(*first))
    ++first;
  // A byte order mark before the file's first game marks the file, not the game.
  if (last - first >= 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0)
    for (first += 3; first < last && blank(*first);)
      ++first;
  while (last > first && blank(last[-1]))
    --last;
  h.pgnOffset = pgnOffset + std::uint64_t(first - g.text);
  h.pgnLength = std::uint32_t(std::min<std::ptrdiff_t>(last - first, 0xFFFFFFFF));
  for_each_tag(first, g.textEnd, [&](std::string_view name, std::string_view value) {
    for (const auto& t : e.tags)
      if (t.first == name)
        return;  // a repeated tag keeps its first value
    e.tags.emplace_back(std::string(name), std::string(value));
    if (name == "Date")
      h.date = packed_date(value);
    else if (name == "WhiteElo")
      h.whiteElo = packed_elo(value);
    else if (name == "BlackElo")
      h.blackElo = packed_elo(value);
    else if (name == "ECO")
      h.eco = packed_eco(value);
  });
  return e;
}

}  // namespace Trovik
