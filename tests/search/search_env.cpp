// Fills the global tables and starts the thread pool once before any search test.
#include <gtest/gtest.h>

#include "search/thread.h"
#include "app/startup.h"

namespace {

class SearchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { start_engine(); }
  void TearDown() override { Threads.exit(); }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SearchEnvironment);

}  // namespace
