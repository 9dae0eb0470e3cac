// Reads the FENs of the shared EPD files: lines of ".epd" files start with the
// four FEN fields, ".perft" files hold them after the word "epd".
#include "positions.h"

#include <fstream>
#include <sstream>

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

}  // namespace

std::vector<FenEntry> shared_positions() {
  const std::string dir = std::string(VELTRANE_SHARED) + "/epd/";
  struct Source { const char* path; bool perft; bool chess960; };
  const Source sources[] = {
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
  std::vector<FenEntry> out;
  for (const Source& s : sources) read_file(dir + s.path, s.perft, s.chess960, out);
  return out;
}

}  // namespace EvalTest
