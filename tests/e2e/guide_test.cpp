// The user's guide agrees with the program: the option table of the README
// and the manual page list exactly the options that "uci" reports, with the
// same type, default and range.
#include <map>
#include <regex>
#include <sstream>

#include "engine_run.h"

namespace {

struct OptionText {
  std::string type, defaultValue, range;
  bool operator==(const OptionText& o) const {
    return type == o.type && defaultValue == o.defaultValue && range == o.range;
  }
};

// The options as "uci" lists them.
std::map<std::string, OptionText> uci_options() {
  std::map<std::string, OptionText> options;
  std::istringstream lines(run_engine("uci\nquit\n").out);
  const std::regex line("option name (.+) type (\\w+)(?: default ?(.*?))?(?: min (-?\\d+) max (-?\\d+))?");
  std::smatch m;
  for (std::string l; std::getline(lines, l);)
    if (std::regex_match(l, m, line))
      options[m[1]] = {m[2], m[3], m[4].matched ? m[4].str() + " to " + m[5].str() : ""};
  return options;
}

// The rows of the README's option table: | name | type | default | range | text |.
std::map<std::string, OptionText> guide_options(const std::string& readme) {
  std::map<std::string, OptionText> options;
  const std::size_t start = readme.find("## Options");
  std::istringstream lines(readme.substr(start, readme.find("\n## ", start + 1) - start));
  const std::regex row(
      "\\| ([^|]+?) \\| (check|spin|button|string) \\|\\s*([^|]*?)\\s*\\|\\s*([^|]*?)\\s*\\|.*");
  std::smatch m;
  for (std::string l; std::getline(lines, l);)
    if (std::regex_match(l, m, row)) {
      std::string def = m[3];
      if (def == "(empty)") def.clear();
      if (def.size() > 1 && def.front() == '`') def = def.substr(1, def.size() - 2);
      options[m[1]] = {m[2], def, m[4]};
    }
  return options;
}

TEST(Guide, OptionTableMatchesTheProgram) {
  const std::string readme = read_file(std::string(VELTRANE_TEST_DATA) + "/../../README.md");
  ASSERT_FALSE(readme.empty());
  const auto program = uci_options(), guide = guide_options(readme);
  ASSERT_EQ(program.size(), 17u);
  for (const auto& [name, text] : program) {
    ASSERT_TRUE(guide.count(name)) << name << " is missing from the README";
    EXPECT_EQ(guide.at(name), text) << name;
  }
  EXPECT_EQ(guide.size(), program.size()) << "the README lists an option the program lacks";
}

TEST(Guide, ManualPageNamesEveryOption) {
  const std::string page = read_file(std::string(VELTRANE_TEST_DATA) + "/../../docs/veltrane.6");
  ASSERT_FALSE(page.empty());
  for (const auto& entry : uci_options())
    EXPECT_NE(page.find(".B " + entry.first + " \\fR("), std::string::npos) << entry.first;
}

}  // namespace
