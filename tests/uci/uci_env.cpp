// Fills the global tables and the option map once before any test runs.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "uci/options.h"

namespace {

class UciEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    UCI::init(Options);
    init_tables();
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UciEnvironment);

}  // namespace
