// The move picker: stage order, validation of the table move, killers and
// counter move, postponed losing captures, recaptures, the partial sort of
// quiet moves at low depth, and the statistics update rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "search/movepick.h"
#include "search/thread.h"

namespace {

class MovePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    th = Threads.main();
    th->historyStats.clear();
    th->counterMoveStats.clear();
    th->fromToStats.clear();
    th->pairStats.clear();
    std::memset(static_cast<void*>(stack), 0, sizeof(stack));
    ss = stack + 4;
  }

  void set(const std::string& fen) { pos.set(fen, false, &st, th); }

  // Every move the picker hands out, in order.
  static std::vector<Move> drain(MovePicker& mp) {
    std::vector<Move> out;
    for (Move m; (m = mp.next_move()) != MOVE_NONE;) out.push_back(m);
    return out;
  }

  Move move(Square from, Square to) const { return make_move(from, to); }

  Thread* th;
  Position pos;
  StateInfo st;
  Search::Stack stack[8];
  Search::Stack* ss;
};

// Sorted copies, to compare move sets.
std::vector<Move> sorted(std::vector<Move> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(MovePickerTest, HandsOutEveryPseudoLegalMoveOnce) {
  set("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  std::vector<Move> all;
  for (const ExtMove& m : MoveList<NON_EVASIONS>(pos)) all.push_back(m.move);

  // A table move that is not pseudo-legal here is never returned.
  MovePicker bad(pos, move(SQ_E2, SQ_E5), Depth(5), ss);
  EXPECT_EQ(sorted(drain(bad)), sorted(all));

  MovePicker good(pos, move(SQ_E5, SQ_F7), Depth(5), ss);
  const std::vector<Move> out = drain(good);
  EXPECT_EQ(out.front(), move(SQ_E5, SQ_F7));
  EXPECT_EQ(sorted(out), sorted(all));
}

// White wins the undefended bishop on a4 with the knight or the queen; taking
// the pawn on d5, which c6 defends, loses the piece.
const char* CaptureFen = "7k/8/2p5/3p4/b7/2N5/8/3QK3 w - - 0 1";

TEST_F(MovePickerTest, OrdersTableMoveCapturesKillersQuietsThenLosingCaptures) {
  set(CaptureFen);
  const Move killer = move(SQ_E1, SQ_F2);
  ss->killers[0] = killer;
  ss->killers[1] = move(SQ_D1, SQ_D5);  // a capture is no killer
  const Move tt = move(SQ_C3, SQ_B1);

  MovePicker mp(pos, tt, Depth(5), ss);
  const std::vector<Move> out = drain(mp);
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(out[0], tt);
  EXPECT_EQ(out[1], move(SQ_C3, SQ_A4));  // equal values: generation order
  EXPECT_EQ(out[2], move(SQ_D1, SQ_A4));
  EXPECT_EQ(out[3], killer);
  EXPECT_EQ(out[out.size() - 2], move(SQ_C3, SQ_D5));  // losing captures, in the order met
  EXPECT_EQ(out.back(), move(SQ_D1, SQ_D5));
  for (Move m : {tt, killer, move(SQ_D1, SQ_D5)}) EXPECT_EQ(std::count(out.begin(), out.end(), m), 1);
}

TEST_F(MovePickerTest, CounterMoveEqualToKillerComesOnce) {
  set("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  const Move killer = move(SQ_A1, SQ_A7);
  ss->killers[0] = killer;
  // The previous move was the black king's; the counter move answers it.
  (ss - 1)->currentMove = move(SQ_E7, SQ_E8);
  th->counterMoveStats(pos.piece_on(SQ_E8), SQ_E8) = killer;
  const Move counter2 = move(SQ_A1, SQ_A2);
  MovePicker mp(pos, MOVE_NONE, Depth(5), ss);
  std::vector<Move> out = drain(mp);
  EXPECT_EQ(out[0], killer);
  EXPECT_EQ(std::count(out.begin(), out.end(), killer), 1);

  th->counterMoveStats(pos.piece_on(SQ_E8), SQ_E8) = counter2;
  MovePicker mp2(pos, MOVE_NONE, Depth(5), ss);
  out = drain(mp2);
  EXPECT_EQ(out[0], killer);
  EXPECT_EQ(out[1], counter2);
  EXPECT_EQ(std::count(out.begin(), out.end(), counter2), 1);
}

TEST_F(MovePickerTest, LowDepthPutsPositiveHistoryFirstUnsorted) {
  set("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  th->historyStats[W_ROOK][SQ_A5] = 10;
  th->historyStats[W_ROOK][SQ_A3] = 30;
  th->historyStats[W_ROOK][SQ_D1] = -5;
  for (Depth d : {Depth(2), Depth(3)}) {
    MovePicker mp(pos, MOVE_NONE, d, ss);
    const std::vector<Move> out = drain(mp);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], move(SQ_A1, SQ_A3)) << d;
    EXPECT_EQ(out[1], move(SQ_A1, SQ_A5)) << d;
    if (d >= 3)
      EXPECT_EQ(out.back(), move(SQ_A1, SQ_D1));
    else
      EXPECT_NE(out.back(), move(SQ_A1, SQ_D1));  // left in partition order
  }
}

TEST_F(MovePickerTest, QuiescenceKindsByDepth) {
  // Bxe5 and Bxb4 capture; Ra8 is a quiet check.
  set("6k1/8/8/4n3/1p6/2B5/8/R3K3 w - - 0 1");
  const Move check = move(SQ_A1, SQ_A8);
  MovePicker checks(pos, MOVE_NONE, Search::DEPTH_QS_CHECKS, SQ_NONE);
  std::vector<Move> out = drain(checks);
  EXPECT_EQ(out, (std::vector<Move>{move(SQ_C3, SQ_E5), move(SQ_C3, SQ_B4), check}));

  MovePicker noChecks(pos, move(SQ_C3, SQ_B4), Search::DEPTH_QS_NO_CHECKS, SQ_NONE);
  out = drain(noChecks);
  EXPECT_EQ(out, (std::vector<Move>{move(SQ_C3, SQ_B4), move(SQ_C3, SQ_E5)}));

  // Recaptures only on the square of the last move, and no table move.
  MovePicker recaptures(pos, move(SQ_C3, SQ_B4), Search::DEPTH_QS_RECAPTURES, SQ_E5);
  EXPECT_EQ(drain(recaptures), std::vector<Move>{move(SQ_C3, SQ_E5)});
}

TEST_F(MovePickerTest, ProbCutKeepsCapturesAboveThreshold) {
  set(CaptureFen);
  MovePicker mp(pos, MOVE_NONE, Value(0));
  const std::vector<Move> out = drain(mp);
  EXPECT_EQ(out, (std::vector<Move>{move(SQ_C3, SQ_A4), move(SQ_D1, SQ_A4)}));
  // A table move that is no capture is not taken.
  MovePicker quiet(pos, move(SQ_C3, SQ_B1), Value(0));
  EXPECT_EQ(drain(quiet), out);
}

TEST(HistoryUpdate, PullsTowardsBonusAndIgnoresHugeBonuses) {
  struct Case {
    int start, bonus, expected324, expected936;
  };
  const Case cases[] = {
      {0, 10, 320, 320},
      {1000, 10, 1000 - 30 + 320, 1000 - 10 + 320},
      {-500, -20, -500 + 30 - 640, -500 + 10 - 640},
      {777, 324, 777, 777},
      {777, -400, 777, 777},
  };
  for (const Case& c : cases) {
    std::int32_t a = c.start, b = c.start;
    Search::update_stat<324>(a, c.bonus);
    Search::update_stat<936>(b, c.bonus);
    EXPECT_EQ(a, c.expected324) << c.start << " " << c.bonus;
    EXPECT_EQ(b, c.expected936) << c.start << " " << c.bonus;
  }
  // Repeated maximal bonuses never pass 32 times the divisor.
  std::int32_t v = 0;
  for (int i = 0; i < 10000; ++i) Search::update_stat<324>(v, 323);
  EXPECT_LE(v, 32 * 324);
}

}  // namespace
