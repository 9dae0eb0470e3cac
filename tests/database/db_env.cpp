// Start-up tables the database tests need: piece values, attacks, Zobrist keys and the
// PGN scanner with its start position.
#include <gtest/gtest.h>

#include "database/commands/make.h"
#include "app/startup.h"

namespace {

class DatabaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    init_tables();
    Trovik::Commands::init();
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DatabaseEnvironment);

}  // namespace
