// Fills the global tables once before any evaluation test runs, in start-up
// order, and creates the test threads that own the evaluation caches.
#include "eval_env.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/startup.h"

namespace {

std::unique_ptr<Thread> testThreads[3];

class EvalEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    init_tables();
    for (auto& th : testThreads) th.reset(new Thread());
  }
  void TearDown() override {
    for (auto& th : testThreads) th.reset();
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new EvalEnvironment);

}  // namespace

namespace EvalTest {

Thread* thread(int i) { return testThreads[i].get(); }

}  // namespace EvalTest
