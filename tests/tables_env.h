// Included by one file of a test program: fills the global tables once, in
// start-up order, before any of its tests runs.
#ifndef VELTRANE_TESTS_TABLES_ENV_H
#define VELTRANE_TESTS_TABLES_ENV_H

#include <gtest/gtest.h>

#include "app/startup.h"

namespace {

class TablesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { init_tables(); }
};

const ::testing::Environment* const tablesEnvironment =
    ::testing::AddGlobalTestEnvironment(new TablesEnvironment);

}  // namespace

#endif
