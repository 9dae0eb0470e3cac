// Fills the board tables once: the session checks moves on our own board.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"

namespace {

class ClientsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    PSQT::init();
    Bitboards::init();
    Position::init();
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ClientsEnvironment);

}  // namespace
