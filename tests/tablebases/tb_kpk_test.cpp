// Every legal king-and-pawn-versus-king position, with the pawn on either side
// and either side to move, must get the same verdict from the KPvK table as
// from the engine's own KPK bitbase.
#include <gtest/gtest.h>

#include "eval/bitbase.h"
#include "tablebases/tbprobe.h"
#include "tb_util.h"

using namespace Tablebases;

TEST(TablebaseKPK, WdlMatchesBitbase) {
  REQUIRE_SYZYGY();
  init(tbtest::syzygy_dir());
  for (Color strong : {WHITE, BLACK}) {
    const Color weak = Color(strong ^ 1);
    int checked = 0;
    auto check = [&](Position& pos) {
          // The bitbase sees the pawn's side as White with the pawn on files a-d.
          int flipRank = strong == WHITE ? 0 : 56;
          int wk = int(pos.square(strong, KING)) ^ flipRank, wp = int(pos.square(strong, PAWN)) ^ flipRank;
          int bk = int(pos.square(weak, KING)) ^ flipRank;
          if ((wp & 7) > 3) wk ^= 7, wp ^= 7, bk ^= 7;
          Color us = pos.side_to_move() == strong ? WHITE : BLACK;
          bool win = Bitbases::probe(Square(wk), Square(wp), Square(bk), us);

          ProbeState state;
          WDLScore wdl = probe_wdl(pos, &state);
          ASSERT_NE(state, ProbeFailed) << pos.fen();
          WDLScore expected = !win ? WDLDraw : pos.side_to_move() == strong ? WDLWin : WDLLoss;
          ASSERT_EQ(wdl, expected) << pos.fen();
          ++checked;
    };
    const std::vector<Piece> material = {make_piece(strong, KING), make_piece(strong, PAWN), make_piece(weak, KING)};
    if (tbtest::sanitized())
      tbtest::for_sample_positions(material, 20000, check);
    else {
      tbtest::for_each_position(material, check);
      EXPECT_GT(checked, 300000);
    }
  }
  init("");
}
