// The game index: every shared PGN file's index read back against an independent reading
// of the PGN tags and a replay of the records on the engine's board; packed header fields;
// an index that is damaged or belongs to another database is refused.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "board/position.h"
#include "database/index/index.h"
#include "database/index/writer.h"
#include "database/format/index_format.h"
#include "database/pgn/san.h"
#include "db_helpers.h"
#include "index_seal.h"
#include "pgn_tags.h"
#include "shared_data.h"

namespace {

// Reads in binary mode, so that offsets into the text are byte offsets and carriage returns stay.
// A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A database and its index made in memory from PGN text; the index bytes are kept
// 8-byte aligned as a mapping would be.
struct Made {
  // The database bytes as the import wrote them, and below the same bytes as 16-bit words: word r
  // starts at byte 2 * r. A test that edits words leaves db as it was.
  std::vector<std::uint8_t> db;
  std::vector<std::uint16_t> words;
  std::vector<std::uint64_t> index;
  // The true length of the index. The vector above is rounded up to whole 8-byte words, so its
  // size may be up to 7 bytes more.
  std::size_t indexBytes = 0;
  // On refusal, why holds the reason the tests compare. With fewer parts than INDEX_ALL only the
  // sections asked for are read, which some tests use to see which check refuses an index.
  bool attach(Trovik::Index& idx, std::string& why, unsigned parts = Trovik::INDEX_ALL) const {
    return idx.attach(reinterpret_cast<const std::uint8_t*>(index.data()), indexBytes,
                      words.data(), words.size(), why, 1, parts);
  }
};

// Runs an import in memory: each record byte passes through the hasher into the writer of bytes,
// while the index writer collects the games. The order matters: block hashes and copies can be
// settled only once the whole database is written, and the index bytes are taken after both so
// that they hold them.
Made make(const std::string& pgn) {
  Made m;
  MemoryWriter out;
  Parser::MakeStats stats;
  Trovik::IndexWriter writer("games.pgn", pgn.size());
  Parser::ImportOptions options;
  options.index = &writer;
  Trovik::BlockHasher hashed(out);
  Parser::build_database(pgn.data(), pgn.data() + pgn.size(), 0, hashed, stats, options);
  writer.set_database_blocks(hashed.hashes());
  m.db = out.bytes;
  m.words = dbtest::to_words(m.db);
  writer.confirm_copies(m.words.data(), 1);
  const std::vector<std::uint8_t> bytes = writer.bytes();
  m.indexBytes = bytes.size();
  // Rounds up to whole words: 17 bytes take (17 + 7) / 8 = 3 words.
  m.index.resize((bytes.size() + 7) / 8);
  std::memcpy(m.index.data(), bytes.data(), bytes.size());
  return m;
}

// The facts of a record worked out on the engine's board.
Trovik::GameFacts facts_by_position(const std::uint16_t* w, std::size_t n) {
  // Replays the n moves at w and looks at all n + 1 positions, the start position and the last one
  // included. It deliberately shares nothing with the index writer but the layout of the facts. In
  // pawnLeaves and drops, 255 means that it never happened.
  Trovik::GameFacts f;
  std::memset(&f, 0, sizeof(f));
  std::memset(f.pawnLeaves, 255, 16);
  std::memset(f.drops, 255, 30);
  // One state for each position, which has to stay in place while the board uses it, so n may be
  // at most MAX_GAME_MOVES. Being static, the array is shared by all calls, which therefore must
  // not overlap.
  static StateInfo states[Trovik::MAX_GAME_MOVES + 1];
  Position pos;
  // Every record is replayed from the standard start position; the records hold none of their own.
  pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &states[0], nullptr);
  // A kind's j-th drop: the first ply at which it has j pieces fewer than at the start.
  const PieceType Kinds[] = {PAWN, KNIGHT, BISHOP, ROOK, QUEEN};
  // First is where a kind's drops begin within the 15 of its colour (8 + 2 + 2 + 2 + 1); Black's
  // follow White's. Black's second lost rook is entry 12 + 15 + 2 - 1 = 28.
  const int Start[] = {8, 2, 2, 2, 1}, First[] = {0, 8, 10, 12, 14};
  for (std::size_t p = 0;; ++p) {
    // Gathers, for each colour and kind, every square such a piece ever stood on: White's six
    // kinds come first, so Black's knights are entry 6 + 1 = 7.
    for (Color c : {WHITE, BLACK})
      for (PieceType pt = PAWN; pt <= KING; ++pt)
        f.visited[6 * c + pt - PAWN] |= pos.pieces(c, pt);
    for (Color c : {WHITE, BLACK})
      for (int k = 0; k < 5; ++k)
        for (int j = 1; j <= Start[k]; ++j) {
          // Only the first ply is kept, so a count that rises again by promotion does not move it.
          // A ply of 255 or more is not written, as the byte would be mistaken for the mark or
          // wrap round: a piece lost at ply 300 stays 255.
          std::uint8_t& d = f.drops[First[k] + 15 * c + j - 1];
          if (d == 255 && p < 255 && pos.count(c, Kinds[k]) <= Start[k] - j)
            d = std::uint8_t(p);
        }
    for (int i = 0; i < 16; ++i) {
      // Entries 0 to 7 are the squares a2 to h2 and 8 to 15 are a7 to h7. A pawn captured on its
      // square counts as leaving it, just like one that moves.
      const Square s = Square(i < 8 ? SQ_A2 + i : SQ_A7 + i - 8);
      if (f.pawnLeaves[i] == 255 && p < 255 && pos.piece_on(s) != (i < 8 ? W_PAWN : B_PAWN))
        f.pawnLeaves[i] = std::uint8_t(p);
    }
    // Leaves only after the position was looked at, so what the last move changed is counted too.
    if (p >= n)
      break;
    // A record holds moves in the engine's own 16-bit encoding, so a word needs no translation.
    const Move m = Move(w[p]);
    f.promoted |= type_of(m) == PROMOTION;
    pos.do_move(m, states[p + 1], pos.gives_check(m));
  }
  // Ten counts, White's pawns to queens and then Black's; kings are left out as they never change.
  int i = 0;
  for (Color c : {WHITE, BLACK})
    for (PieceType pt : {PAWN, KNIGHT, BISHOP, ROOK, QUEEN})
      f.finalCount[i++] = std::uint8_t(pos.count(c, pt));
  return f;
}

// Gives an empty list if the folder cannot be opened. The names are sorted because readdir
// promises no order.
std::vector<std::string> shared_pgn_files() {
  const std::string dir = std::string(VELTRANE_SHARED) + "/pgn";
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pgn") == 0)
        names.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GameIndex, SharedFilesReadBackAgainstTheirText) {
  SKIP_WITHOUT_SHARED("pgn");
  const std::vector<std::string> files = shared_pgn_files();
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    const std::string pgn = read_file(file);
    const Made m = make(pgn);
    Trovik::Index idx;
    std::string why;
    ASSERT_TRUE(m.attach(idx, why)) << file << ": " << why;
    // r is the word at which the current record starts and game its number; both walk through the
    // database and the index in step.
    std::size_t r = 0, game = 0;
    for (; r < m.words.size(); ++game) {
      ASSERT_LT(game, idx.games()) << file;
      const Trovik::GameFacts& f = idx.facts(game);
      const Trovik::GameHeader& h = idx.header(game);
      // A record is four words of PGN offset, one of result, the moves and a zero word, so moves
      // start at r + 5. A game of one move takes 4 + 1 + 1 + 1 = 7 words, and the next record
      // starts at z + 1.
      std::size_t z = r + 5;
      while (m.words[z])
        ++z;
      EXPECT_EQ(f.record, r) << file;
      EXPECT_EQ(f.plies, z - r - 5) << file;
      EXPECT_EQ(f.result, m.words[r + 4]) << file;
      const Trovik::GameFacts want = facts_by_position(&m.words[r + 5], z - r - 5);
      EXPECT_EQ(0, std::memcmp(want.pawnLeaves, f.pawnLeaves, 16)) << file << " game " << game;
      if (!f.promoted) {  // after a promotion a count may rise and fall again
        EXPECT_EQ(0, std::memcmp(want.drops, f.drops, 30)) << file << " game " << game;
      }
      EXPECT_EQ(0, std::memcmp(want.finalCount, f.finalCount, 10)) << file << " game " << game;
      EXPECT_EQ(want.promoted, f.promoted) << file << " game " << game;
      EXPECT_EQ(0, std::memcmp(want.visited, f.visited, sizeof(f.visited))) << file << " game " << game;
      // The game's text: from the record's offset on, without the white space around it.
      std::uint64_t ofs = 0;
      // The offset is stored with its highest byte first. Reading it from the bytes, not from the
      // words, keeps the result independent of the machine's byte order.
      for (int i = 0; i < 8; ++i)
        ofs = ofs << 8 | m.db[2 * r + i];
      // A byte order mark before the first game is not part of it.
      std::size_t start = pgn.find_first_not_of(" \t\r\n", ofs);
      if (pgn.compare(start, 3, "\xEF\xBB\xBF") == 0)
        start = pgn.find_first_not_of(" \t\r\n", start + 3);
      // Stops the test here on a difference, because the text cut out below would be the wrong one
      // and every tag would differ.
      ASSERT_EQ(h.pgnOffset, start) << file;
      ASSERT_LE(h.pgnOffset + h.pgnLength, pgn.size()) << file;
      const std::string text = pgn.substr(h.pgnOffset, h.pgnLength);
      ASSERT_FALSE(text.empty()) << file;
      EXPECT_EQ(std::string(" \t\r\n").find(text.back()), std::string::npos) << file;
      if (game + 1 < idx.games()) {
        // Texts of neighbouring games follow the file's order and never overlap.
        EXPECT_LE(h.pgnOffset + h.pgnLength, idx.header(game + 1).pgnOffset) << file;
      }
      const auto tags = idx.tags(game);
      std::vector<std::pair<std::string, std::string>> got;
      for (const auto& t : tags)
        got.emplace_back(std::string(t.first), std::string(t.second));
      // Compared as lists, so the order of the tags counts as well as their names and values.
      EXPECT_EQ(got, dbtest::tags_of(text)) << file << " game at " << ofs;
      std::map<std::string, std::string> byName(got.begin(), got.end());
      // A tag the game lacks gives an empty string from the map, so the index must give an empty
      // string for NO_STRING too.
      EXPECT_EQ(idx.string(h.white), byName["White"]) << file;
      EXPECT_EQ(idx.string(h.event), byName["Event"]) << file;
      r = z + 1;
    }
    EXPECT_EQ(game, idx.games()) << file;
    // The field lists: each distinct name once, in dictionary order.
    std::set<std::uint32_t> players, events;
    for (std::size_t i = 0; i < idx.games(); ++i) {
      // A player met with both colours, or in many games, goes into the set once; a missing name
      // is no player.
      for (std::uint32_t id : {idx.header(i).white, idx.header(i).black})
        if (id != Trovik::NO_STRING)
          players.insert(id);
      if (idx.header(i).event != Trovik::NO_STRING)
        events.insert(idx.header(i).event);
    }
    // The set is sorted by string number, so the index's list must hold ascending numbers without
    // repeats.
    EXPECT_EQ(std::vector<std::uint32_t>(players.begin(), players.end()),
              std::vector<std::uint32_t>(idx.players().begin(), idx.players().end())) << file;
    EXPECT_EQ(std::vector<std::uint32_t>(events.begin(), events.end()),
              std::vector<std::uint32_t>(idx.events().begin(), idx.events().end())) << file;
    EXPECT_EQ(idx.pgn_name(), "games.pgn");
    EXPECT_EQ(idx.pgn_size(), pgn.size());
  }
}

TEST(GameIndex, TagsOfCraftedGames) {
  // The first game holds a comment before its tags, escaped quotes and a bracket within a value, a
  // byte that is not UTF-8, two tags on one line, an escape line, a repeated name and a tag
  // without a value. The first Event is kept, [Empty] is dropped, but Black with an empty value
  // stays.
  const std::string pgn =
      "{a note before the game}\n[Event \"Say \\\"hi\\\" [now]\"]\n[Site \"\xE9vry\"] [Round \"2\"]\n"
      "% an escape line\n[White \"A, B\"]\n[Black \"\"]\n[Event \"second\"]\n[Empty]\n"
      "[Date \"2010.06.??\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n\n\n"
      "1. d4 d5 *   \n";
  const Made m = make(pgn);
  Trovik::Index idx;
  std::string why;
  ASSERT_TRUE(m.attach(idx, why)) << why;
  ASSERT_EQ(idx.games(), 2u);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& t : idx.tags(0))
    got.emplace_back(std::string(t.first), std::string(t.second));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Event", "Say \"hi\" [now]"}, {"Site", "\xE9vry"}, {"Round", "2"}, {"White", "A, B"},
      {"Black", ""}, {"Date", "2010.06.??"}, {"Result", "1-0"}};
  EXPECT_EQ(got, want);
  // The unknown day leaves the low five bits zero: 2010 * 512 + 6 * 32 = 1029312.
  EXPECT_EQ(idx.header(0).date, 2010u << 9 | 6u << 5);
  // The comment before the tags belongs to the game's text, which thus starts at the file's first
  // byte.
  EXPECT_EQ(idx.header(0).pgnOffset, 0u);
  EXPECT_EQ(pgn.substr(0, idx.header(0).pgnLength).substr(idx.header(0).pgnLength - 7), "Nf3 1-0");
  EXPECT_TRUE(idx.tags(1).empty());
  // A game without tags has no names at all; nothing is carried over from the game before it.
  EXPECT_EQ(idx.header(1).white, Trovik::NO_STRING);
  EXPECT_EQ(pgn.substr(idx.header(1).pgnOffset, idx.header(1).pgnLength), "1. d4 d5 *");
}

TEST(GameIndex, PackedHeaderFields) {
  const struct {
    const char* text;
    // Year from bit 9 up, month in bits 5 to 8, day in the low five. A part that cannot be read is
    // zero and so are those after it: month 13 loses the day as well, while day 32 keeps year and
    // month.
    std::uint32_t date;
  } dates[] = {{"2010.06.15", 2010u << 9 | 6 << 5 | 15}, {"1990.??.??", 1990u << 9},
               {"1990", 1990u << 9},                     {"????.??.??", 0},
               {"2010.13.01", 2010u << 9},               {"2010.06.32", 2010u << 9 | 6 << 5},
               {" 2010.06 ", 2010u << 9 | 6 << 5},       {"20x0.01.01", 0},
               {"", 0},                                  {"2010-06-15", 2010u << 9}};
  for (const auto& d : dates)
    EXPECT_EQ(Trovik::packed_date(d.text), d.date) << d.text;
  const struct {
    const char* text;
    // Zero stands for no rating. Spaces around the number are passed over, but a single character
    // that is no digit, as the letters in "25OO", makes the whole value zero.
    std::uint16_t elo;
  } elos[] = {{"2500", 2500}, {" 2812 ", 2812}, {"-", 0}, {"0", 0}, {"99999", 0}, {"25OO", 0}};
  for (const auto& e : elos)
    EXPECT_EQ(Trovik::packed_elo(e.text), e.elo) << e.text;
  const struct {
    const char* text;
    // The letter gives the hundreds, A being 1, and the two digits the rest: B90 is 200 + 90.
    // Starting at 100 leaves zero free for no code. A small letter after the code is passed over,
    // a third digit is not.
    std::uint16_t eco;
  } ecos[] = {{"A00", 100}, {"B90", 290}, {"E99", 599}, {"C42a", 342}, {"F00", 0},
              {"B9", 0},    {"b90", 0},   {"B901", 0},  {"?", 0}};
  for (const auto& e : ecos)
    EXPECT_EQ(Trovik::packed_eco(e.text), e.eco) << e.text;
}

TEST(GameIndex, DamagedOrForeignIndexIsRefused) {
  const std::string games = read_file(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn");
  const Made m = make(games);
  Trovik::Index idx;
  std::string why;
  ASSERT_TRUE(m.attach(idx, why)) << why;
  // Taken while a good index is attached, as the attempts below reuse idx.
  const std::uint64_t pgnSize = idx.pgn_size();
  // Any changed byte of the header or of a table is noticed (the bytes that align the
  // tables to 8 belong to none).
  Trovik::IndexHeader sections;
  std::memcpy(&sections, m.index.data(), sizeof(sections));
  // Tables are half-open ranges of bytes; the header in front of them counts as well.
  auto in_table = [&](std::size_t at) {
    for (const Trovik::IndexSectionPlace& place : sections.sections)
      if (at >= place.offset && at < place.offset + place.size)
        return true;
    return at < sizeof(sections);
  };
  // Steps grow with the position: each byte up to 16 is tried, then every second one, and near
  // byte 1600 every 101st. The header is tried densely while a long index still needs few
  // attempts.
  for (std::size_t at = 0; at < m.indexBytes; at += 1 + at / 16) {
    if (!in_table(at))
      continue;
    Made bad = m;
    reinterpret_cast<std::uint8_t*>(bad.index.data())[at] ^= 0x20;
    EXPECT_FALSE(bad.attach(idx, why)) << "byte " << at;
  }
  Made cut = m;
  // Only the told length shrinks, the bytes stay where they are, so the refusal must come from the
  // length.
  cut.indexBytes -= 8;
  EXPECT_FALSE(cut.attach(idx, why));
  EXPECT_EQ(why, "is damaged");
  // The index of another database, one that lost its last game, one with a changed move.
  const Made other = make(games + "\n[Event \"x\"]\n\n1. e4 *\n");
  Made swapped = other;
  swapped.index = m.index, swapped.indexBytes = m.indexBytes;
  EXPECT_FALSE(swapped.attach(idx, why));
  EXPECT_EQ(why, "does not belong to this database (run make again)");
  Made edited = m;
  // Words 0 to 3 are the offset, 4 is the result and 5 the first move, so this changes the word
  // after the first move. The record keeps its length.
  edited.words[6] ^= 1;
  EXPECT_FALSE(edited.attach(idx, why));
  EXPECT_EQ(why, "does not belong to this database (run make again)");
  Made empty = m;
  empty.words.clear();
  EXPECT_FALSE(empty.attach(idx, why));
  // With checksums that fit: a game whose text would lie past the PGN file's end, also
  // where its offset and length add up past 2^64.
  for (const std::pair<std::uint64_t, std::uint32_t>& place :
       std::vector<std::pair<std::uint64_t, std::uint32_t>>{
           {0, std::uint32_t(pgnSize + 1)}, {pgnSize, 1}, {~std::uint64_t(0) - 99, 200}}) {
    // The last pair is offset 2^64 - 100 with length 200, whose sum wraps round to 100, so
    // comparing the plain sum with the file's size would not notice it.
    Made placed = m;
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(placed.index.data());
    Trovik::IndexHeader h;
    std::memcpy(&h, bytes, sizeof(h));
    Trovik::GameHeader g;
    std::memcpy(&g, bytes + h.sections[Trovik::SECTION_HEADERS].offset, sizeof(g));
    g.pgnOffset = place.first, g.pgnLength = place.second;
    std::memcpy(bytes + h.sections[Trovik::SECTION_HEADERS].offset, &g, sizeof(g));
    // Comes after the change, so that the checksums match and only the check of the place itself
    // can refuse the index.
    seal_index(bytes, placed.indexBytes);
    EXPECT_FALSE(placed.attach(idx, why)) << place.first << " " << place.second;
    EXPECT_EQ(why, "is damaged");
  }
  // The header records alone give each game's record as the facts do; a header record whose
  // record differs from its facts' or breaks the file order is refused, also when the
  // header records are read without the facts.
  ASSERT_TRUE(m.attach(idx, why)) << why;
  // Collected while the facts are attached, to compare with what the header records alone give
  // below.
  std::vector<std::uint64_t> records;
  for (std::size_t i = 0; i < idx.games(); ++i)
    records.push_back(idx.facts(i).record);
  ASSERT_TRUE(m.attach(idx, why, Trovik::INDEX_HEADERS)) << why;
  EXPECT_EQ(idx.parts(), unsigned(Trovik::INDEX_HEADERS));
  ASSERT_EQ(idx.games(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(idx.record(i), records[i]);
    EXPECT_EQ(idx.game_at_or_after(records[i]), i);
  }
  // The cases below change games 0 to 2.
  ASSERT_GE(records.size(), 3u);
  const struct {
    std::size_t game;
    std::uint64_t record;
    // Moving game 1 by one word still leaves it between its neighbours, since a record takes at
    // least six words, so only the facts betray it. The others repeat a neighbour's place or let
    // the first game start after word 0, which the header records show by themselves.
    bool withoutFacts;  // accepted from the header records alone
  } moves[] = {{1, records[1] + 1, true}, {1, records[0], false}, {2, records[1], false}, {0, 1, false}};
  for (const auto& c : moves) {
    Made moved = m;
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(moved.index.data());
    Trovik::IndexHeader h;
    std::memcpy(&h, bytes, sizeof(h));
    std::memcpy(bytes + h.sections[Trovik::SECTION_HEADERS].offset + c.game * sizeof(Trovik::GameHeader) +
                    offsetof(Trovik::GameHeader, record),
                &c.record, sizeof(c.record));
    seal_index(bytes, moved.indexBytes);
    EXPECT_FALSE(moved.attach(idx, why)) << c.game << " " << c.record;
    EXPECT_EQ(why, "is damaged");
    EXPECT_EQ(moved.attach(idx, why, Trovik::INDEX_HEADERS), c.withoutFacts) << c.game << " " << c.record;
  }
  // A game copies itself or an earlier game that copies none (the fixture has no copies).
  const struct {
    // Accepted are one copy of game 0 and two copies of it. Refused are a game that copies a later
    // one, a chain in which game 2 names game 1 although that is itself a copy of 0, and a number
    // beyond all games.
    std::vector<std::pair<std::size_t, std::uint32_t>> firsts;  // (game, its first copy)
    bool accepted;
  } copies[] = {{{{1, 0}}, true}, {{{2, 0}, {1, 0}}, true}, {{{1, 2}}, false},
                {{{1, 0}, {2, 1}}, false}, {{{0, 0xFFFFFFFF}}, false}};
  for (const auto& c : copies) {
    Made changed = m;
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(changed.index.data());
    Trovik::IndexHeader h;
    std::memcpy(&h, bytes, sizeof(h));
    for (const auto& f : c.firsts)
      std::memcpy(bytes + h.sections[Trovik::SECTION_COPIES].offset + 4 * f.first, &f.second, 4);
    seal_index(bytes, changed.indexBytes);
    EXPECT_EQ(changed.attach(idx, why), c.accepted) << c.firsts.size() << " " << c.firsts[0].second;
    if (c.accepted)
      EXPECT_EQ(idx.first_copy(c.firsts[0].first), c.firsts[0].second);
    else
      EXPECT_EQ(why, "is damaged");
    EXPECT_TRUE(changed.attach(idx, why, Trovik::INDEX_FACTS)) << why;  // copies not asked for
  }
}

// The answer of a query run over `chunks` chunks, with the index or without, without the
// figures that count or time the moves replayed.
std::string answer(const Made& m, const std::string& query, bool indexed, std::size_t chunks) {
  // A refused index becomes the text of the answer, so the comparison fails and shows the reason.
  auto idx = std::make_shared<Trovik::Index>();
  std::string why;
  if (indexed && !m.attach(*idx, why))
    return "no index: " + why;
  const std::string doc = dbtest::answer(m.words, query, chunks, indexed ? idx : nullptr);
  // Keeps the match count line and everything from the matches on. Both keys must be in the
  // answer, otherwise substr throws and the test fails.
  const std::size_t count = doc.find("\"match count\"");
  return doc.substr(count, doc.find('\n', count) - count) + doc.substr(doc.find("\"matches\""));
}

TEST(GameIndex, PassingOverGamesKeepsEveryAnswer) {
  std::vector<std::string> queries;
  std::ifstream golden(std::string(VELTRANE_TEST_DATA) + "/database/queries.txt");
  for (std::string line; std::getline(golden, line);)
    queries.push_back(line);
  // All 81 codes of king, queen and rook on each side with 0 to 8 pawns each; two white pawns and
  // one black give KQRPPKQRP. They go into one query as a long list.
  std::string codes;
  for (int w = 0; w <= 8; ++w)
    for (int b = 0; b <= 8; ++b)
      codes += std::string(codes.empty() ? "" : ", ") + "\"KQR" + std::string(w, 'P') + "KQR" +
               std::string(b, 'P') + "\"";
  // These ask for squares and piece counts, of which the index keeps facts, and for sequences and
  // streaks whose conditions hold at different plies, so that one condition must not rule out a
  // game on behalf of another.
  for (const char* q : {
           R"({"sub-fen": "8/6b1/8/8/8/8/6B1/8"})",
           R"({"sub-fen": "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R", "material": "KQRRBBNNPPPPPPPKQRRBBNNPPPPPPP", "stm": "white"})",
           R"({"sub-fen": ["8/pppppppp/8/8/8/8/8/8", "8/8/8/8/8/8/PPPPPPPP/8"], "material": "KQRRBBNNPPPPPPPPKQRRBBNNPPPPPPPP"})",
           R"({"sub-fen": "8/8/8/8/4P3/8/PPPP1PPP/8", "material": ["KQRRBBNNPPPPPPPPKQRRBBNNPPPPPPP", "KQRRBBNNPPPPPPPKQRRBBNNPPPPPPP"]})",
           R"({"sub-fen": "8/8/8/8/8/8/5N2/8"})",
           R"({"material": ["KRKR", "KRPKR", "KQK", "KBNK"]})",
           R"({"sequence": [{"sub-fen": "8/8/8/8/8/8/PPPPPPPP/8", "black-move": "e5"}, {"material": "KQRRBBNNPPPPPPPKQRRBBNNPPPPPPP"}, {"result-type": "mate"}]})",
           R"({"streak": [{"captured": "Q"}, {"captured": "Q"}], "limit": 3, "skip": 1})",
           R"({"sequence": [{"result": "1-0", "sub-fen": "8/8/8/8/8/8/8/R7"}, {"sub-fen": "8/8/8/8/8/8/8/R7", "stm": "white"}]})",
       })
    queries.push_back(q);
  queries.push_back("{\"material\": [" + codes + "]}");
  // Without the shared folder this list is empty and the test runs on its own fixture alone.
  std::vector<std::string> files = shared_pgn_files();
  files.push_back(std::string(VELTRANE_TEST_DATA) + "/database/games.pgn");
  for (const std::string& file : files) {
    const Made m = make(read_file(file));
    for (const std::string& q : queries) {
      // The scan of one chunk without an index is the reference. Seven chunks then show that skip,
      // limit and the order of matches do not depend on where the database is cut.
      const std::string full = answer(m, q, false, 1);
      EXPECT_EQ(answer(m, q, true, 1), full) << file << " " << q;
      EXPECT_EQ(answer(m, q, true, 7), full) << file << " " << q;
    }
  }
}

}  // namespace
