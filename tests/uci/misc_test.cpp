// The build-date version, the identification text and the console lock.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "misc.h"

namespace {

// The expected text runs day, month, year, so "Apr 28 2021" gives 28, 04, 21. A one-digit day may
// be padded with a space, as in __DATE__, or with a zero; both spellings of 5 January must give
// the same six digits.
TEST(DateVersion, DayMonthAndYearInTwoDigitsEach) {
  const std::pair<const char*, const char*> cases[] = {
      {"Apr 28 2021", "280421"}, {"Jan  5 2021", "050121"}, {"Jan 05 2021", "050121"},
      {"Dec 31 2099", "311299"}, {"Sep  1 2030", "010930"}};
  for (const auto& [date, version] : cases) EXPECT_EQ(date_version(date), version) << date;
}

TEST(EngineInfo, NameVersionAndAuthorLines) {
  EXPECT_TRUE(std::regex_match(engine_info(), std::regex("Veltrane [0-9]{6} 64\nid author .+")))
      << engine_info();
}

TEST(ConsoleLock, LinesOfConcurrentWritersNeverMix) {
  std::ostringstream out;
  // The stream buffer is swapped before the threads start and restored after both joins, so no
  // writer sees it change.
  std::streambuf* const saved = std::cout.rdbuf(out.rdbuf());
  auto writer = [](char c) {
    for (int i = 0; i < 500; ++i) sync_cout << std::string(40, c) << ' ' << i << sync_endl;
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::cout.rdbuf(saved);

  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  const std::regex whole("(a{40}|b{40}) [0-9]+");
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
  // Two writers of 500 lines each; the total also catches lines that were lost whole.
  EXPECT_EQ(count, 1000);
}

}  // namespace
