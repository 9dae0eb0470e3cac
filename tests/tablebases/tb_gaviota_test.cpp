// The Syzygy tables against an independent truth of a different format: the
// Gaviota distance-to-mate tables of the shared folder, probed with Debian's
// libgaviotatb1 when it is installed (loaded at run time; the test skips
// without it). Both must agree on who wins (Gaviota ignores the 50-move rule,
// so cursed results count as wins and losses), and a distance to zeroing never
// exceeds the distance to mate by more than the one ply the format allows.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tablebases/tbprobe.h"
#include "tb_util.h"

using namespace Tablebases;

namespace {

// The library's entry points and constants (squares a1 = 0 ... h8 = 63, pieces
// pawn 1 ... king 6 as here, lists ended by square 64 and piece 0).
using PathsInit = const char** (*)();
using PathsAdd = const char** (*)(const char**, const char*);
using TbInit = char* (*)(int, int, const char**);
using CacheInit = int (*)(std::size_t, int);
using ProbeHard = int (*)(unsigned, unsigned, unsigned, const unsigned*, const unsigned*, const unsigned char*,
                          const unsigned char*, unsigned*, unsigned*);
constexpr unsigned NoSquare = 64, NoCastling = 0, Draw = 0, WhiteMates = 1, BlackMates = 2;
constexpr int CompressionScheme4 = 4;

// Loads the library and its tables once; null when it cannot be had.
ProbeHard gaviota() {
  static ProbeHard probe = []() -> ProbeHard {
    void* lib = dlopen("libgaviotatb.so.1", RTLD_NOW);
    if (!lib) return nullptr;
    auto pathsInit = reinterpret_cast<PathsInit>(dlsym(lib, "tbpaths_init"));
    auto pathsAdd = reinterpret_cast<PathsAdd>(dlsym(lib, "tbpaths_add"));
    auto tbInit = reinterpret_cast<TbInit>(dlsym(lib, "tb_init"));
    auto cacheInit = reinterpret_cast<CacheInit>(dlsym(lib, "tbcache_init"));
    auto hard = reinterpret_cast<ProbeHard>(dlsym(lib, "tb_probe_hard"));
    if (!pathsInit || !pathsAdd || !tbInit || !cacheInit || !hard) return nullptr;
    std::string dir = std::string(VELTRANE_SHARED) + "/gaviota";
    static const char** paths = pathsAdd(pathsInit(), dir.c_str());  // kept for the library's lifetime
    std::free(tbInit(0, CompressionScheme4, paths));
    cacheInit(32 * 1024 * 1024, 96);
    return hard;
  }();
  return probe;
}

// Gaviota's verdict for the side to move (2 win, 0 draw, -2 loss) and the
// distance to mate in plies; false when the position is not in its tables.
bool gaviota_probe(const Position& pos, int* wdl, unsigned* plies) {
  unsigned sq[2][7], n[2] = {0, 0};
  unsigned char pc[2][7];
  for (Bitboard b = pos.pieces(); b;) {
    Square s = pop_lsb(&b);
    Color c = color_of(pos.piece_on(s));
    sq[c][n[c]] = unsigned(s);
    pc[c][n[c]++] = static_cast<unsigned char>(type_of(pos.piece_on(s)));
  }
  for (int c = 0; c < 2; ++c) sq[c][n[c]] = NoSquare, pc[c][n[c]] = 0;
  unsigned info = 0;
  unsigned ep = pos.ep_square() == SQ_NONE ? NoSquare : unsigned(pos.ep_square());
  if (!gaviota()(unsigned(pos.side_to_move()), ep, NoCastling, sq[WHITE], sq[BLACK], pc[WHITE], pc[BLACK], &info,
                 plies))
    return false;
  if (info == Draw)
    *wdl = 0;
  else if (info == WhiteMates || info == BlackMates)
    *wdl = (info == WhiteMates) == (pos.side_to_move() == WHITE) ? 2 : -2;
  else
    return false;
  return true;
}

class TablebaseGaviota : public ::testing::TestWithParam<std::vector<Piece>> {};

TEST_P(TablebaseGaviota, AgreesOnResultAndDistance) {
  REQUIRE_SYZYGY();
  if (!gaviota()) GTEST_SKIP() << "libgaviotatb1 not installed (optional test oracle)";
  SKIP_WITHOUT_SHARED("gaviota/kqk.gtb.cp4");
  ::testing::internal::CaptureStdout();
  init(tbtest::syzygy_dir());
  ::testing::internal::GetCapturedStdout();
  int compared = 0;
  tbtest::for_sample_positions(GetParam(), tbtest::sanitized() ? 300 : 2500, [&](Position& pos) {
    if (::testing::Test::HasFailure()) return;
    int g;
    unsigned plies;
    if (!gaviota_probe(pos, &g, &plies)) return;
    ProbeState s1, s2;
    int w = probe_wdl(pos, &s1), d = probe_dtz(pos, &s2);
    ASSERT_NE(s1, ProbeFailed) << pos.fen();
    ASSERT_NE(s2, ProbeFailed) << pos.fen();
    EXPECT_EQ((w > 0) - (w < 0), (g > 0) - (g < 0)) << pos.fen();
    if (g) {
      EXPECT_LE(std::abs(d), int(plies) + 1) << pos.fen() << " dtz " << d << " dtm " << plies;
    }
    ++compared;
  });
  EXPECT_GT(compared, tbtest::sanitized() ? 200 : 2000);
  init("");
}

INSTANTIATE_TEST_SUITE_P(Tables, TablebaseGaviota,
                         ::testing::Values(std::vector<Piece>{W_KING, W_QUEEN, B_KING},
                                           std::vector<Piece>{W_KING, B_KING, B_PAWN},
                                           std::vector<Piece>{W_KING, W_BISHOP, W_KNIGHT, B_KING},
                                           std::vector<Piece>{W_KING, W_QUEEN, B_KING, B_ROOK},
                                           std::vector<Piece>{W_KING, W_ROOK, B_KING, B_PAWN},
                                           std::vector<Piece>{W_KING, W_PAWN, B_KING, B_PAWN},
                                           std::vector<Piece>{W_KING, W_PAWN, W_PAWN, B_KING},
                                           std::vector<Piece>{W_KING, W_KNIGHT, B_KING, B_QUEEN}),
                         [](const ::testing::TestParamInfo<std::vector<Piece>>& param) {
                           std::string name;  // pieces by colour, as "KQvK"
                           for (Color c : {WHITE, BLACK}) {
                             name += c == WHITE ? "" : "v";
                             for (Piece pc : param.param)
                               if (color_of(pc) == c) name += PieceToSAN[pc];
                           }
                           return name;
                         });

}  // namespace
