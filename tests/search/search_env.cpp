// Fills the global tables and starts the thread pool once before any search test.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/pawns.h"
#include "eval/psqt.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "ucioption.h"

namespace {

class SearchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    UCI::init(Options);
    PSQT::init();
    Bitboards::init();
    Position::init();
    Bitbases::init();
    Search::init();
    Pawns::init();
    Threads.init();
    TT.resize(16);
  }
  void TearDown() override { Threads.exit(); }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SearchEnvironment);

}  // namespace
