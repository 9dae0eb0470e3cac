// Fills the global tables once before any tablebase test runs, in start-up order.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/psqt.h"

namespace {

class TablebaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    PSQT::init();
    Bitboards::init();
    Position::init();
    Bitbases::init();
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new TablebaseEnvironment);

}  // namespace
