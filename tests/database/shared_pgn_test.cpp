// Every shared PGN file goes through the recorder without a crash, the records written
// form a well-made chain, and every thread count gives the same bytes; prints the games, moves and corrected moves per file, and the
// scanner's report for files whose move text the scanner refuses.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "board/movegen.h"
#include "database/pgn/san.h"
#include "db_helpers.h"
#include "shared_data.h"

namespace {

TEST(SharedPgn, EveryFileMakesADatabase) {
  SKIP_WITHOUT_SHARED("pgn");
  const std::string dir = SharedData::path("pgn");
  DIR* d = opendir(dir.c_str());
  ASSERT_TRUE(d) << dir;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).size() > 4 && std::string(e->d_name).rfind(".pgn") == std::string(e->d_name).size() - 4)
      names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    MemoryWriter out;
    Parser::MakeStats s;
    Parser::build_database(text.data(), text.data() + text.size(), 0, out, s);
    // The records read back: every one ends with its 0 word where the chain says.
    const std::vector<std::uint16_t> w = dbtest::to_words(out.bytes);
    // Each record replays from the start position with legal moves only.
    std::size_t records = 0;
    static StateInfo states[Trovik::MAX_GAME_MOVES + 1];
    for (std::size_t r = 0; r < w.size(); ++records) {
      Position pos;
      pos.set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &states[0], nullptr);
      std::size_t z = r + 5;
      for (; z < w.size() && w[z] != 0; ++z) {
        const Move m = Move(w[z]);
        ASSERT_TRUE(MoveList<LEGAL>(pos).contains(m)) << name << " record at word " << r;
        pos.do_move(m, states[z - r - 4], pos.gives_check(m));
      }
      ASSERT_LT(z, w.size()) << name;
      r = z + 1;
    }
    // Every thread count and chunk size gives the same database, reports and counts.
    dbtest::expect_same_as_one_scan(text, name, dbtest::AllThreads, {1, 0});
    std::cout << name << ": games " << s.games << ", moves " << s.moves << ", incorrect "
              << s.corrected << ", stored " << records << ", bytes " << out.bytes.size() << "\n";
  }
}

}  // namespace
