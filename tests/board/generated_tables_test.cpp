// The constant tables compiled into the engine (the magic multipliers and the
// KPK bitbase) are exactly what their generator produces from the rules today,
// whether it prints them or writes them to a file, and the generator refuses
// requests it does not know.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "binary_run.h"

namespace {

// The generator's standard output and standard error together.
struct GeneratorRun {
  std::string output;
  int exitCode;
};

GeneratorRun run_generator(const std::string& args) {
  RunRequest req;
  req.program = VELTRANE_GEN_TABLES;
  req.args = args;
  const BinaryRun r = run_binary(req);
  return {r.out + r.err, r.status};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(GeneratedTables, GeneratorReproducesTheCheckedInFiles) {
  const struct {
    const char* table;
    const char* file;
  } tables[] = {{"magics", "src/board/magics.h"}, {"kpk", "src/eval/kpk_bitbase.h"}};
  for (const auto& t : tables) {
    const std::string checkedIn = read_file(std::string(VELTRANE_SOURCE) + "/" + t.file);
    ASSERT_FALSE(checkedIn.empty()) << t.file;
    const GeneratorRun printed = run_generator(t.table);
    EXPECT_EQ(printed.exitCode, 0) << t.table;
    EXPECT_EQ(printed.output, checkedIn) << t.file << " is stale: cmake --build BUILD --target tables";

    const std::string written = ::testing::TempDir() + "veltrane_gen_" + std::to_string(getpid()) + "_" + t.table;
    const GeneratorRun toFile = run_generator(std::string(t.table) + " '" + written + "'");
    EXPECT_EQ(toFile.exitCode, 0) << t.table;
    EXPECT_EQ(toFile.output, "") << t.table;
    EXPECT_EQ(read_file(written), checkedIn) << t.table;
    std::remove(written.c_str());
  }
}

TEST(GeneratedTables, BadRequestsFail) {
  const char* const usage = "usage: veltrane_gen_tables magics|kpk [FILE]\n";
  const struct {
    std::string args;
    int exitCode;
    std::string output;
  } cases[] = {{"", 2, usage},
               {"rooks", 2, usage},
               {"kpk a b", 2, usage},
               {"magics /nonexistent-folder/magics.h", 1, "cannot write /nonexistent-folder/magics.h\n"}};
  for (const auto& c : cases) {
    const GeneratorRun r = run_generator(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_EQ(r.output, c.output) << c.args;
  }
}

}  // namespace
