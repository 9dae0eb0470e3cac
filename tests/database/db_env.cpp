// Start-up tables the database tests need: piece values, attacks, Zobrist keys and the
// PGN scanner with its start position.
#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "board/position.h"
#include "database/make.h"
#include "eval/psqt.h"

namespace {

class DatabaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    PSQT::init();
    Bitboards::init();
    Position::init();
    Parser::init();
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DatabaseEnvironment);

}  // namespace
