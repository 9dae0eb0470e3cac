// Generates positions by random play from the perft positions in tests/data,
// reads the FENs of the shared EPD files (lines of ".epd" files start with the
// four FEN fields, ".perft" files hold them after the word "epd") and replays the
// games of the shared PGN files with the database's scanner and SAN decoder.
#include "positions.h"

#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>

#include "board/movegen.h"
#include "board/position_check.h"
#include "board/position.h"
#include "database/pgn/scanner.h"
#include "database/pgn/san.h"
#include "uci/uci.h"

using namespace Trovik::Pgn;

namespace EvalTest {

namespace {

// Appends the FEN of every position line of one file.
void read_file(const std::string& path, bool perftFormat, bool chess960,
               std::vector<FenEntry>& out) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string word, fen;
    if (perftFormat && (!(ss >> word) || word != "epd")) continue;
    for (int i = 0; i < 4 && ss >> word; ++i) fen += (i ? " " : "") + word;
    if (fen.empty() || fen[0] == '#') continue;
    out.push_back({ fen + " 0 1", chess960 });
  }
}

const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Collects the FEN of every position of each game, as far as its moves decode.
class Collector : public GameSink {
 public:
  Collector(std::vector<FenEntry>& o, std::size_t m) : out(o), maxCount(m) {}

  void game(const GameText& g) override {
    if (g.truncated || g.fenTruncated || g.problem || out.size() >= maxCount) return;
    std::deque<StateInfo> states(1);
    Position pos;
    pos.set(g.fen == g.fenEnd ? StartFEN : std::string(g.fen, g.fenEnd), false, &states.back(),
            nullptr);
    if (!position_fault(pos).empty()) return;

    std::size_t words = 0, corrected = 0;
    for (const char* w = g.words; w < g.wordsEnd; w += std::strlen(w) + 1) ++words;
    start_game_budget(words);
    out.push_back({ pos.fen(), false });
    for (const char* w = g.words; w < g.wordsEnd && out.size() < maxCount; w += std::strlen(w) + 1) {
      const Move m = san_to_move(pos, w, std::strlen(w), g.wordsEnd, corrected);
      if (m == MOVE_NONE || m == MOVE_NULL) return;
      states.emplace_back();
      pos.do_move(m, states.back(), pos.gives_check(m));
      out.push_back({ pos.fen(), false });
    }
  }

 private:
  std::vector<FenEntry>& out;
  std::size_t maxCount;
};

}  // namespace

std::vector<FenEntry> game_positions(std::size_t maxCount) {
  static const bool scannerReady = (init_scanner_tables(), true);
  (void)scannerReady;
  const char* files[] = {
    "pgnmentor_Fischer.pgn", "chesslib_Morphy_UTF8.pgn", "python-chess_immortal-games.pgn",
    "tcec_TCEC_Season_28_-_Game_Length_Update_Testing_1.pgn", "tcec_TCEC_Tournament_4.pgn",
    "chesslib_longest.pgn", "debian-pgn-extract_eco.pgn", "chesslib_cup.pgn" };
  std::vector<FenEntry> out;
  Collector collector(out, maxCount);
  for (const char* name : files) {
    std::ifstream in(std::string(VELTRANE_SHARED) + "/pgn/" + name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ScanCounters counters;
    scan(text.data(), text.data() + text.size(), 0, collector, counters);
  }
  return out;
}

// Positions reached by random legal play (fixed seed) from the perft positions of
// tests/data/board: openings and middlegames, and endgames as captures pile up.
std::vector<FenEntry> random_play_positions() {
  const std::string dir = std::string(VELTRANE_TEST_DATA) + "/board/";
  std::vector<FenEntry> roots;
  read_file(dir + "perft.epd", false, false, roots);
  read_file(dir + "perft960.epd", false, true, roots);
  std::mt19937 rng(20241225);
  std::vector<FenEntry> out;
  for (const FenEntry& root : roots)
    for (int game = 0; game < 8; ++game) {
      std::deque<StateInfo> states(1);
      Position pos;
      pos.set(root.fen, root.chess960, &states.back(), nullptr);
      for (int ply = 0; ply < 90; ++ply) {
        const MoveList<LEGAL> moves(pos);
        if (!moves.size()) break;
        const Move m = moves.begin()[rng() % moves.size()];
        states.emplace_back();
        pos.do_move(m, states.back(), pos.gives_check(m));
        if (ply % 3 == 2) out.push_back({ pos.fen(), root.chess960 });
      }
    }
  return out;
}

std::vector<FenEntry> suite_positions(Source source) {
  if (source == Source::Repo) return random_play_positions();
  struct File { const char* path; bool perft; bool chess960; };
  const File files[] = {
    { "strategic/sts_STS1-STS15_LAN_v3.epd", false, false },
    { "tactical/arasan_bt2630.epd", false, false },
    { "tactical/arasan_ecmgcp.epd", false, false },
    { "tactical/arasan_eet.epd", false, false },
    { "tactical/arasan_iq4.epd", false, false },
    { "tactical/arasan_lapuce2.epd", false, false },
    { "tactical/arasan_pet.epd", false, false },
    { "tactical/arasan_prof.epd", false, false },
    { "tactical/arasan_wac.epd", false, false },
    { "tactical/arasan_wacnew.epd", false, false },
    { "tactical/python-chess_bratko-kopec.epd", false, false },
    { "tactical/shatranj_ECM.epd", false, false },
    { "perft/pychess_perftsuite.epd", false, false },
    { "perft/pychess_perftsuite2.epd", false, false },
    { "perft/python-chess_tricky.perft", true, false },
    { "perft/python-chess_random.perft", true, false },
    { "perft960/pychess_frc_perftsuite.epd", false, true },
    { "perft960/python-chess_chess960.perft", true, true },
  };
  const std::string dir = std::string(VELTRANE_SHARED) + "/epd/";
  std::vector<FenEntry> out;
  for (const File& f : files) read_file(dir + f.path, f.perft, f.chess960, out);
  return out;
}

}  // namespace EvalTest
