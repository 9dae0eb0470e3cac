// Time management: the optimum and maximum budgets for clock situations, the
// options that change them, and nodes as time.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "search/search.h"
#include "search/timeman.h"
#include "uci/options.h"

namespace {

// Checks the budgets that Time.init derives from a clock, the options and the ply, and which
// limits switch time management off. Options, Search::Limits and Time are globals that outlive a
// test, so the fixture puts them back after each one. Time.init also writes to the limits it is
// given when nodes serve as time, which is why the tests read those limits afterwards.
class TimeManagementTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"Minimum Thinking Time", "Move Overhead", "Slow Mover", "nodestime"})
      Options[name] = defaults[name];
    Options["Ponder"] = std::string("false");
    Search::Limits = Search::LimitsType();
    // A budget left over from a nodes-as-time test would otherwise be taken up by the next such
    // test in place of its clock.
    Time.availableNodes = 0;
  }

  // TearDown restores these values, not ones read from the engine, and the expected budgets below
  // hold only under them.
  std::map<std::string, std::string> defaults = {{"Minimum Thinking Time", "20"},
                                                 {"Move Overhead", "30"},
                                                 {"Slow Mover", "89"},
                                                 {"nodestime", "0"}};
};

// The field order must match the brace lists below: {60000, 1000, 0, 0, 2327, 14462} is a 60 s
// clock with a 1 s increment at ply 0.
struct Budget {
  int time, inc, movesToGo, ply;
  std::int64_t optimum, maximum;
};

TEST_F(TimeManagementTest, BudgetsForClockSituations) {
  const Budget cases[] = {
      {60000, 0, 0, 0, 1277, 7909},
      {60000, 1000, 0, 0, 2327, 14462},
      {10000, 0, 1, 0, 9930, 9930},   // one move to go: all but the overhead
      {10, 0, 0, 0, 20, 20},          // below the minimum thinking time
  };
  for (const Budget& b : cases) {
    Search::LimitsType limits;
    limits.time[BLACK] = b.time;
    limits.inc[BLACK] = b.inc;
    limits.movesToGo = b.movesToGo;
    Time.init(limits, BLACK, b.ply);
    EXPECT_EQ(Time.optimum(), b.optimum) << b.time << " " << b.inc << " " << b.movesToGo;
    EXPECT_EQ(Time.maximum(), b.maximum) << b.time << " " << b.inc << " " << b.movesToGo;
  }
}

TEST_F(TimeManagementTest, PonderLengthensTheOptimum) {
  Options["Ponder"] = std::string("true");
  Search::LimitsType limits;
  limits.time[WHITE] = 60000;
  Time.init(limits, WHITE, 0);
  // Integer division gives 1277 + 319 = 1596; the maximum stays what it is without pondering.
  EXPECT_EQ(Time.optimum(), 1277 + 1277 / 4);
  EXPECT_EQ(Time.maximum(), 7909);
}

TEST_F(TimeManagementTest, NodesAsTimeKeepsAGameBudget) {
  Options["nodestime"] = std::string("1000");
  Search::LimitsType limits;
  limits.time[WHITE] = 10000;
  limits.inc[WHITE] = 100;
  Time.init(limits, WHITE, 0);
  EXPECT_EQ(Time.availableNodes, 10000000);
  EXPECT_EQ(limits.time[WHITE], 10000000);
  EXPECT_EQ(limits.inc[WHITE], 100000);
  EXPECT_EQ(limits.nodesPerMs, 1000);

  // The next move reads the budget left, not the clock.
  Time.availableNodes = 4000000;
  Search::LimitsType next;
  next.time[WHITE] = 9000;
  Time.init(next, WHITE, 2);
  // The clock would have given 9000 * 1000 = 9000000 nodes.
  EXPECT_EQ(next.time[WHITE], 4000000);

  // A long game at the highest rate gives more nodes than an int holds.
  Options["nodestime"] = std::string("10000");
  // Zero makes init start a new budget from the clock; the 4000000 set above would otherwise be
  // kept.
  Time.availableNodes = 0;
  Search::LimitsType longGame;
  longGame.time[WHITE] = 3600000;
  longGame.inc[WHITE] = 300000;
  Time.init(longGame, WHITE, 0);
  // 3600000 * 10000 is kept in full here, while the limits' time and its increment of 3000000000
  // are capped at INT_MAX.
  EXPECT_EQ(Time.availableNodes, 36000000000LL);
  EXPECT_EQ(longGame.time[WHITE], INT_MAX);
  EXPECT_EQ(longGame.inc[WHITE], INT_MAX);
  EXPECT_GT(Time.optimum(), 0);
}

TEST(SearchLimits, TimeManagementOnlyWithoutOtherLimits) {
  Search::LimitsType limits;
  EXPECT_TRUE(limits.use_time_management());
  limits.time[WHITE] = 1000;
  EXPECT_TRUE(limits.use_time_management());
  int Search::LimitsType::*const fields[] = {&Search::LimitsType::depth, &Search::LimitsType::mate,
                                              &Search::LimitsType::moveTime,
                                              &Search::LimitsType::infinite};
  for (auto field : fields) {
    // A fresh object for each field, so that one limit alone has to switch time management off.
    Search::LimitsType l;
    l.*field = 1;
    EXPECT_FALSE(l.use_time_management());
  }
  Search::LimitsType l;
  l.nodes = 100;
  EXPECT_FALSE(l.use_time_management());
}

}  // namespace
