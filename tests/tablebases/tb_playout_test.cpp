// DTZ along whole lines of play: from a won position the winner always picks
// the move that the distances say is fastest, the loser the one that resists
// longest, until a capture, pawn move or mate. The winner must keep the win at
// every step and the line must end within the root's distance, the one ply of
// rounding the format allows aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "board/movegen.h"
#include "tablebases/tbprobe.h"
#include "tb_util.h"

using namespace Tablebases;

namespace {

// The distance the side to move reaches with m: plies to the zeroing move or
// mate it leads to, negative when m hands the opponent the win; sets *ends when
// m itself zeroes the counter or mates.
int distance_after(Position& pos, Move m, bool* ends) {
  StateInfo st;
  const bool zeroing = pos.capture(m) || type_of(pos.moved_piece(m)) == PAWN;
  pos.do_move(m, st, pos.gives_check(m));
  const bool mated = pos.checkers() && MoveList<LEGAL>(pos).size() == 0;
  ProbeState s;
  int d;
  if (mated || zeroing) {
    int w = -probe_wdl(pos, &s);
    d = mated ? 1 : zeroing_distance(w);
  } else {
    int v = -probe_dtz(pos, &s);
    d = v + (v > 0) - (v < 0);
  }
  pos.undo_move(m);
  EXPECT_NE(s, ProbeFailed) << pos.fen();
  *ends = mated || zeroing;
  return d;
}

// Plays the line from pos and returns its length in plies.
int play_out(Position& pos, std::deque<StateInfo>& states) {
  for (int plies = 1; plies <= 300; ++plies) {
    const bool winner = plies % 2 == 1;
    Move chosen = MOVE_NONE;
    bool chosenEnds = false;
    int chosenDistance = 0;
    for (const ExtMove& em : MoveList<LEGAL>(pos)) {
      bool ends;
      int d = distance_after(pos, em.move, &ends);
      // The winner wants the smallest positive distance; the loser (whose
      // distances are negative) the most negative one.
      bool better = chosen == MOVE_NONE || (winner ? d > 0 && (chosenDistance <= 0 || d < chosenDistance)
                                                   : d < chosenDistance);
      if (better) chosen = em.move, chosenDistance = d, chosenEnds = ends;
    }
    if (chosen == MOVE_NONE) return plies;  // cannot happen in a won line
    EXPECT_TRUE(winner ? chosenDistance > 0 : chosenDistance < 0) << pos.fen();
    if (chosenEnds) return plies;
    states.emplace_back();
    pos.do_move(chosen, states.back(), pos.gives_check(chosen));
  }
  ADD_FAILURE() << "line without end";
  return 0;
}

TEST(TablebasePlayout, WinsEndWithinTheirDistance) {
  REQUIRE_SYZYGY();
  ::testing::internal::CaptureStdout();
  init(tbtest::syzygy_dir());
  ::testing::internal::GetCapturedStdout();
  struct Case {
    std::vector<Piece> pieces;
    int lines;
  };
  const int scale = tbtest::sanitized() ? 4 : 1;
  const Case cases[] = {{{W_KING, W_QUEEN, B_KING}, 12},
                        {{W_KING, W_ROOK, B_KING}, 8},
                        {{W_KING, W_BISHOP, W_KNIGHT, B_KING}, 4},
                        {{W_KING, W_QUEEN, B_KING, B_ROOK}, 6},
                        {{W_KING, W_PAWN, W_PAWN, B_KING}, 6},
                        {{W_KING, W_BISHOP, W_BISHOP, B_KING, B_KNIGHT}, 3}};
  for (const Case& c : cases) {
    const int wanted = std::max(1, c.lines / scale);
    int lines = 0;
    tbtest::for_sample_positions(c.pieces, 1500, [&](Position& sample) {
      if (lines >= wanted || ::testing::Test::HasFailure()) return;
      ProbeState s;
      int dtz = probe_dtz(sample, &s);
      if (s == ProbeFailed || dtz < 3 || dtz > 100) return;  // a line to walk, not cursed
      std::deque<StateInfo> states(1);
      Position pos;
      pos.set(sample.fen(), false, &states.back(), nullptr);
      int length = play_out(pos, states);
      EXPECT_LE(length, dtz + 1) << sample.fen() << " dtz " << dtz;
      EXPECT_GE(length, dtz - 1) << sample.fen() << " dtz " << dtz;
      ++lines;
    });
    EXPECT_GE(lines, std::max(1, wanted / 2));
  }
  init("");
}

}  // namespace
