// Player names as people write them, and tags past ASCII, through the built program: a
// table of spellings against a file of players whose names differ in order, initials,
// punctuation, particles, letter case and encoding (Latin-1 and UTF-8 bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program.h"

namespace {

using dbtest::Folder;
using dbtest::quoted;
using dbtest::run_program;

// White's names (the bytes of the file), each in a game of its own against "X".
const char* const Whites[] = {
    "Carlsen,M",                // 0
    "Carlsen, Henrik",          // 1
    "Magnus Carlsen",           // 2
    "M\xFC" "ller, Hans",       // 3: Latin-1
    "M\xC3\xBC" "ller,H",       // 4: UTF-8
    "W\xE4" "lbers",            // 5: Latin-1
    "van Wely, Loek",           // 6
    "Vachier-Lagrave,M",        // 7
    "Carlsen, Magnus Oen",      // 8
    "Carlsena, Maria",          // 9
    "KOWALSKI, \xC5\x81UKASZ",  // 10: UTF-8, a capital of Latin Extended-A
    "\xD6" "ZT\xDC" "RK, Ali",  // 11: Latin-1 capitals
};

struct Players {
  Players() {
    std::string pgn;
    for (const char* w : Whites)
      pgn += std::string("[White \"") + w + "\"]\n[Black \"X\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n";
    f.put("names.pgn", pgn);
    EXPECT_EQ(run_program(f, "make names.pgn").status, 0);
  }
  // The numbers of the games the query lists, in file order (their Round tags are absent:
  // White's name, as the answer shows it, tells them apart).
  std::vector<int> found(const std::string& conditions) {
    const dbtest::Run r =
        run_program(f, "trovik names.trovik " + quoted("{" + conditions + ", \"headers\": [\"White\"]}"));
    EXPECT_EQ(r.status, 0) << conditions << r.err;
    EXPECT_EQ(r.err, "") << conditions;
    std::vector<int> games;
    const nlohmann::json answer = nlohmann::json::parse(r.out);
    for (const auto& m : answer["matches"]) {
      const std::string shownName = m["headers"]["White"].get<std::string>();
      for (int i = 0; i < int(sizeof Whites / sizeof *Whites); ++i)
        if (shownName == shown[i])
          games.push_back(i);
    }
    return games;
  }
  // The names as the answer shows them: Latin-1 bytes read as their characters.
  const char* const shown[12] = {"Carlsen,M", "Carlsen, Henrik", "Magnus Carlsen", "Müller, Hans",
                                 "Müller,H", "Wälbers", "van Wely, Loek", "Vachier-Lagrave,M",
                                 "Carlsen, Magnus Oen", "Carlsena, Maria", "KOWALSKI, ŁUKASZ",
                                 "ÖZTÜRK, Ali"};
  Folder f;
};

TEST(PlayerNames, SpellingsOfOnePersonFindEachOther) {
  Players p;
  const struct {
    const char* conditions;
    std::vector<int> games;
  } cases[] = {
      // Family name and given names, in either order, with initials.
      {R"("player": "Carlsen, Magnus")", {0, 2, 8}},
      {R"("player": "Magnus Carlsen")", {0, 2, 8}},
      {R"("white": "carlsen,m")", {0, 2, 8}},
      {R"("player": "M. Carlsen")", {0, 2, 8}},
      {R"("player": "Carlsen Magnus")", {0, 2, 8}},
      {R"("player": "Carlsen, Henrik")", {1}},
      {R"("player": "H Carlsen")", {1}},
      // Given names agree one by one as far as both names have them.
      {R"("player": "Carlsen, Magnus Oen")", {0, 2, 8}},
      {R"("player": "Carlsen, Magnus Ole")", {0, 2}},
      {R"("player": "Carlsen, Ma")", {0}},  // "Ma" is not Magnus, but "M" may be "Ma"
      // A family name alone: that family exactly; one word: a part of the name, as before.
      {R"("player": "Carlsen,")", {0, 1, 2, 8}},
      {R"("player": "carlsen")", {0, 1, 2, 8, 9}},
      {R"("player": "Magnus")", {2, 8}},
      // Particles go with the family name; punctuation inside a word does not count.
      {R"("player": "Loek van Wely")", {6}},
      {R"("player": "L. van Wely")", {6}},
      {R"("player": "Van Wely")", {6}},
      {R"("player": "Loek Wely")", {}},
      {R"("player": "Maxime Vachier-Lagrave")", {7}},
      {R"("player": "Vachier Lagrave, Maxime")", {7}},
      // Letters past ASCII in either case, whatever the bytes of the file.
      {R"("player": "müller")", {3, 4}},
      {R"("player": "MÜLLER")", {3, 4}},
      {R"("player": "Hans Müller")", {3, 4}},
      {R"("white": "Müller, Hans Peter")", {3, 4}},
      {R"("player": "Müller, Karl")", {}},
      {R"("player": "Wälbers")", {5}},
      {R"("white": "wÄlb")", {5}},
      {R"("player": "Łukasz Kowalski")", {10}},
      {R"("player": "łukasz")", {10}},
      {R"("player": "Öztürk, A")", {11}},
      {R"("player": "öztürk")", {11}},
      {R"("player": ["Carlsen, Henrik", "wälbers"])", {1, 5}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.found(c.conditions), c.games) << c.conditions;
}

// Event and site texts compare on the same reading, without the rules of names.
TEST(PlayerNames, EventAndSiteCompareTheirReadingIgnoringCase) {
  Folder f;
  f.put("e.pgn",
        "[Event \"Z\xFCrich Open\"]\n[Site \"K\xC3\xB8" "benhavn\"]\n[White \"A\"]\n[Black \"B\"]\n\n1. e4 1-0\n\n"
        "[Event \"Zurich, Open\"]\n[Site \"Kobenhavn\"]\n[White \"A\"]\n[Black \"B\"]\n\n1. d4 0-1\n\n");
  ASSERT_EQ(run_program(f, "make e.pgn").status, 0);
  const struct {
    const char* query;
    const char* plies;
  } cases[] = {
      {R"({"event": "ZÜRICH"})", "0"},
      {R"({"event": "zürich open"})", "0"},     // a part of the text, blanks and all
      {R"({"event": "Open, Zurich"})", ""},     // no reading of names for events
      {R"({"site": "KØBENHAVN"})", "0"},
      {R"({"site": "benhavn"})", "0,1"},
  };
  for (const auto& c : cases) {
    const dbtest::Run r = run_program(f, "trovik e.trovik " + quoted(c.query));
    ASSERT_EQ(r.status, 0) << c.query << r.err;
    std::string games;
    int i = 0;
    const nlohmann::json answer = nlohmann::json::parse(r.out);
    for (const auto& m : answer["matches"])
      games += std::string(i++ ? "," : "") + (m["ofs"].get<int>() == 0 ? "0" : "1");
    EXPECT_EQ(games, c.plies) << c.query;
  }
}

}  // namespace
