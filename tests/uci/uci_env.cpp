// Fills the global tables and the option map once before any test runs.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/psqt.h"
#include "ucioption.h"

namespace {

class UciEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    UCI::init(Options);
    PSQT::init();
    Bitboards::init();
    Position::init();
    Bitbases::init();
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UciEnvironment);

}  // namespace
