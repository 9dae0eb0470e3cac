// The thread pool: resizing, parking and waking, stopping infinite and
// pondering searches, and the copies start_thinking gives every thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "search/search.h"
#include "search/thread.h"

namespace {

bool sanitized() { return std::getenv("VELTRANE_SANITIZE") != nullptr; }

// A position reached by playing moves from a FEN, with its own state list.
struct Game {
  explicit Game(const std::string& fen, const std::vector<std::string>& moves = {})
      : states(new std::deque<StateInfo>(1)) {
    pos.set(fen, false, &states->back(), Threads.main());
    for (const std::string& text : moves) {
      Move m = MOVE_NONE;
      for (const ExtMove& em : MoveList<LEGAL>(pos))
        if (move_text(em.move) == text) m = em.move;
      states->emplace_back();
      pos.do_move(m, states->back(), pos.gives_check(m));
    }
  }
  static std::string move_text(Move m) {
    auto sq = [](Square s) {
      return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
    };
    return sq(from_sq(m)) + sq(to_sq(m));
  }

  Position pos;
  StateListPtr states;
};

const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class ThreadPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Threads.main()->wait_for_search_finished();
    Threads.set_size(1);
    Search::Limits = Search::LimitsType();
  }

  // Stops a running search the way the command loop does.
  static void stop() {
    Search::Signals.stop = true;
    Threads.main()->start_searching(true);
  }
};

TEST_F(ThreadPoolTest, ResizingKeepsIndexesInCreationOrder) {
  Threads.set_size(4);
  ASSERT_EQ(Threads.size(), 4u);
  for (std::size_t i = 0; i < Threads.size(); ++i) EXPECT_EQ(Threads[i]->index, i);
  Thread* first = Threads[1];
  Threads.set_size(2);
  ASSERT_EQ(Threads.size(), 2u);
  EXPECT_EQ(Threads[1], first);
  Threads.set_size(3);
  EXPECT_EQ(Threads[2]->index, 2u);
  Threads.set_size(0);  // the main thread always stays
  ASSERT_EQ(Threads.size(), 1u);
  EXPECT_EQ(static_cast<Thread*>(Threads.main()), Threads[0]);
}

TEST_F(ThreadPoolTest, EveryThreadGetsItsOwnRootPositionAndMoves) {
  Threads.set_size(3);
  // The knights go out and back: a repetition of the start position.
  Game game(StartFen, {"g1f3", "g8f6", "f3g1", "f6g8"});
  ASSERT_TRUE(game.pos.is_draw());
  Search::LimitsType limits;
  limits.depth = 1;
  Threads.start_thinking(game.pos, game.states, limits);
  Threads.main()->wait_for_search_finished();

  EXPECT_FALSE(game.states);  // the pool took the list over
  const std::size_t legal = MoveList<LEGAL>(game.pos).size();
  for (Thread* th : Threads) {
    EXPECT_EQ(th->rootPosition.fen(), game.pos.fen());
    EXPECT_EQ(th->rootPosition.this_thread(), th);
    EXPECT_EQ(th->rootMoves.size(), legal);
    // The link to the game history survives the set-up of every position.
    EXPECT_TRUE(th->rootPosition.is_draw());
  }
  EXPECT_EQ(Search::Limits.depth, 1);
}

TEST_F(ThreadPoolTest, SearchMovesFilterTheRootMoves) {
  Threads.set_size(2);
  Game game(StartFen);
  Search::LimitsType limits;
  limits.searchMoves = {make_move(SQ_E2, SQ_E4), make_move(SQ_G1, SQ_F3), MOVE_NONE};
  Threads.start_thinking(game.pos, game.states, limits);
  Threads.main()->wait_for_search_finished();
  for (Thread* th : Threads) {
    ASSERT_EQ(th->rootMoves.size(), 2u);
    EXPECT_EQ(std::count(th->rootMoves.begin(), th->rootMoves.end(), make_move(SQ_E2, SQ_E4)), 1);
    EXPECT_EQ(std::count(th->rootMoves.begin(), th->rootMoves.end(), make_move(SQ_G1, SQ_F3)), 1);
  }

  limits.searchMoves = {MOVE_NONE};  // names no legal move
  StateListPtr noStates;
  Threads.start_thinking(game.pos, noStates, limits);
  Threads.main()->wait_for_search_finished();
  EXPECT_TRUE(Threads.main()->rootMoves.empty() ||
              Threads.main()->rootMoves[0].pv[0] == MOVE_NONE);
}

TEST_F(ThreadPoolTest, InfiniteAndPonderSearchesWaitUntilReleased) {
  Threads.set_size(4);
  const int cycles = sanitized() ? 10 : 50;
  for (int i = 0; i < cycles; ++i) {
    Game game(StartFen);
    Search::LimitsType limits;
    limits.depth = 2;  // the search ends soon and then has to wait
    if (i % 2) limits.infinite = 1;
    else limits.ponder = 1;
    Threads.start_thinking(game.pos, game.states, limits);
    // The main thread announces that it waits for the release.
    while (!Search::Signals.stopOnPonderHit) std::this_thread::yield();
    EXPECT_FALSE(Search::Signals.stop);
    if (i % 4 == 2) {
      // "ponderhit" after the search finished by itself also releases it.
      Search::Limits.ponder = 0;
      Threads.main()->start_searching(true);
    } else
      stop();
    Threads.main()->wait_for_search_finished();
    EXPECT_TRUE(Search::Signals.stop);
  }
}

TEST_F(ThreadPoolTest, ResizingBetweenSearchesLeavesThreadsParked) {
  const std::size_t sizes[] = {5, 2, 7, 1, 3};
  for (std::size_t n : sizes) {
    Threads.set_size(n);
    Game game(StartFen);
    Search::LimitsType limits;
    limits.depth = 1;
    Threads.start_thinking(game.pos, game.states, limits);
    Threads.main()->wait_for_search_finished();
    for (Thread* th : Threads) th->wait_for_search_finished();
    EXPECT_EQ(Threads.size(), n);
  }
}

}  // namespace
