// Option assignment rules, case-insensitive names, listing order and text,
// and the on-change actions.
#include <gtest/gtest.h>

#include <sstream>

#include "uci/options.h"

namespace {

// Checks an options map by assigning strings to its entries and reading them back as text or as
// int. Before each test the fixture registers five options that share one action, count_change,
// and that action only bumps this counter. The tests can thus tell an assignment that ran the
// action from one that was refused.
int changes = 0;
void count_change(const UCI::Option&) { ++changes; }

// A small map of every option type, each counting its on-change calls.
class OptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is global and outlives the fixture, so a count left by an earlier test would
    // carry over.
    changes = 0;
    om["Spin"] << UCI::Option(16, 1, 1048576, count_change);
    om["Neg Spin"] << UCI::Option(0, -100, 100, count_change);
    om["Check"] << UCI::Option(false, count_change);
    om["Text"] << UCI::Option("<empty>", count_change);
    om["Button"] << UCI::Option(count_change);
  }
  // Assigns v to the option and returns its text afterwards.
  std::string assign(const std::string& name, const std::string& v) {
    om[name] = v;
    return om[name];
  }
  UCI::OptionsMap om;
};

TEST_F(OptionTest, RefusedValuesChangeNothing) {
  // 0, 1048577 and -101 lie one step outside their ranges, and 99999999999 does not fit a 32-bit
  // int.
  const std::pair<const char*, const char*> refused[] = {
      {"Spin", "0"},   {"Spin", "1048577"}, {"Spin", "12abc"},       {"Spin", "abc"},
      {"Spin", ""},    {"Spin", "1 2"},     {"Spin", "99999999999"}, {"Spin", "+5"},
      {"Neg Spin", "-101"}, {"Check", "TRUE"}, {"Check", "1"},        {"Check", ""},
      {"Text", ""}};
  for (const auto& [name, v] : refused) {
    const std::string before = om[name];
    EXPECT_EQ(assign(name, v), before) << name << " = '" << v << "'";
  }
  EXPECT_EQ(changes, 0);
}

TEST_F(OptionTest, AcceptedValuesAreStoredAndRunTheAction) {
  EXPECT_EQ(assign("Spin", "1048576"), "1048576");
  EXPECT_EQ(int(om["Spin"]), 1048576);
  EXPECT_EQ(assign("Neg Spin", "-100"), "-100");
  EXPECT_EQ(int(om["Neg Spin"]), -100);
  EXPECT_EQ(assign("Check", "true"), "true");
  EXPECT_EQ(int(om["Check"]), 1);
  EXPECT_EQ(assign("Text", "a b"), "a b");
  EXPECT_EQ(changes, 4);
}

TEST_F(OptionTest, ButtonRunsOnEveryAssignment) {
  // Empty text, refused by the spin, check and string options above, still presses a button.
  om["Button"] = std::string();
  om["Button"] = std::string("anything");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(std::string(om["Button"]), "");
}

TEST_F(OptionTest, NamesIgnoreLetterCase) {
  EXPECT_EQ(om.count("SPIN"), 1u);
  EXPECT_EQ(om.count("neg spin"), 1u);
  EXPECT_EQ(om.count("Spi"), 0u);
  om["spin"] = std::string("20");
  EXPECT_EQ(int(om["Spin"]), 20);
  // A case-sensitive lookup would have added "spin" as a sixth entry.
  EXPECT_EQ(om.size(), 5u);
}

TEST_F(OptionTest, ListingFollowsInsertionOrder) {
  std::ostringstream os;
  os << om;
  // Sorting by name would put Button first; each option starts with a newline and none follows the
  // last.
  EXPECT_EQ(os.str(),
            "\noption name Spin type spin default 16 min 1 max 1048576"
            "\noption name Neg Spin type spin default 0 min -100 max 100"
            "\noption name Check type check default false"
            "\noption name Text type string default <empty>"
            "\noption name Button type button");
}

}  // namespace
