// The user's guide agrees with the program: the option table of the README
// and the manual page list exactly the options that "uci" reports, with the
// same type, default and range. And the guide holds together: every link of the
// READMEs and of the pages in docs/ leads to a file, and to a heading of it.
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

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

// The anchor a Markdown viewer gives a heading: its text in lower case, spaces as "-",
// other punctuation left out.
std::string anchor_of(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading)
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) anchor += char(std::tolower(c));
    else if (c == ' ') anchor += '-';
  return anchor;
}

// The lines of a Markdown text outside its code blocks (fenced or indented).
std::vector<std::string> prose_lines(const std::string& text) {
  std::vector<std::string> prose;
  std::istringstream lines(text);
  bool fenced = false;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("```", 0) == 0) fenced = !fenced;
    else if (!fenced && l.rfind("    ", 0) != 0) prose.push_back(l);
  }
  return prose;
}

// The anchors of a Markdown text's headings; a repeated one gets "-1", "-2", ...
std::set<std::string> anchors(const std::string& text) {
  std::set<std::string> found;
  std::map<std::string, int> seen;
  for (const std::string& l : prose_lines(text)) {
    if (l.empty() || l[0] != '#') continue;
    const std::size_t start = l.find_first_not_of("# ");
    const std::string anchor = anchor_of(start == std::string::npos ? "" : l.substr(start));
    const int repeats = seen[anchor]++;
    found.insert(repeats ? anchor + "-" + std::to_string(repeats) : anchor);
  }
  return found;
}

TEST(Guide, LinksLeadToFilesAndHeadings) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(VELTRANE_TEST_DATA) / ".." / "..";
  std::vector<fs::path> pages = {root / "README.md", root / "web" / "README.md",
                                 root / "src" / "database" / "README.md"};
  for (const auto& entry : fs::directory_iterator(root / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  ASSERT_GT(pages.size(), 3u) << "no pages in docs/";

  const std::regex link("\\]\\(([^)\\s]+)\\)");
  std::size_t links = 0;
  for (const fs::path& page : pages) {
    const std::string text = read_file(page.string());
    ASSERT_FALSE(text.empty()) << page;
    for (const std::string& l : prose_lines(text))
      for (std::sregex_iterator m(l.begin(), l.end(), link), end; m != end; ++m) {
        const std::string target = (*m)[1];
        if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) continue;
        ++links;
        const std::size_t hash = target.find('#');
        const std::string file = target.substr(0, hash);
        const fs::path to = file.empty() ? page : page.parent_path() / file;
        ASSERT_TRUE(fs::exists(to)) << page.filename() << " links to a missing " << target;
        if (hash != std::string::npos) {
          EXPECT_TRUE(anchors(read_file(to.string())).count(target.substr(hash + 1)))
              << page.filename() << " links to a heading that " << file << " lacks: " << target;
        }
      }
  }
  EXPECT_GT(links, 0u);
}

}  // namespace
