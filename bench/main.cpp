// veltrane_bench [database] [evaluation] [probe]: runs the named measurements (all of
// them when none is named) and prints what each measured. Nothing is asserted: the
// figures are read by people and compared between builds on one machine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "benches.h"
#include "database/commands/make.h"

namespace {

struct Measurement {
  const char* name;
  std::string (*run)();
};

const Measurement Measurements[] = {
    {"database", Bench::database}, {"evaluation", Bench::evaluation}, {"probe", Bench::probe}};

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<const Measurement*> chosen;
  for (int i = 1; i < argc; ++i) {
    const Measurement* m = nullptr;
    for (const Measurement& known : Measurements)
      if (std::strcmp(argv[i], known.name) == 0) m = &known;
    if (!m) {
      std::fprintf(stderr, "usage: veltrane_bench [database] [evaluation] [probe]\n");
      return 2;
    }
    chosen.push_back(m);
  }
  if (chosen.empty())
    for (const Measurement& m : Measurements) chosen.push_back(&m);

  init_tables();
  Trovik::Commands::init();
  for (const Measurement* m : chosen) {
    std::printf("%s:\n", m->name);
    std::fflush(stdout);
    const std::string missing = m->run();
    if (!missing.empty()) std::printf("  not measured: %s\n", missing.c_str());
    std::fflush(stdout);
  }
  return 0;
}
