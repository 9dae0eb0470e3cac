// Fuzz target for the command loop's input reader: any bytes on standard input
// come out of the waiting lines as the lines they hold, in their order and
// without their line ends, up to and with the first "quit", and the reader ends.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_lines.h"
#include "uci/input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> expected = fuzzing::split(text, '\n');
  if (expected.back().empty()) expected.pop_back();  // the last line's end, or no input

  std::istringstream input(text);
  std::streambuf* const saved = std::cin.rdbuf(input.rdbuf());
  auto* queue = new UCI::InputQueue;
  queue->start();
  std::size_t n = 0;
  bool quit = false;
  std::string line;
  while (!quit && queue->next(line, false) == UCI::InputQueue::LINE) {
    if (n >= expected.size() || line != expected[n]) __builtin_trap();
    quit = UCI::command_word(expected[n++]) == "quit";
  }
  if (!quit && n != expected.size()) __builtin_trap();
  if (!queue->finish()) __builtin_trap();  // the reader had ended
  delete queue;
  std::cin.rdbuf(saved);
  std::cin.clear();
  return 0;
}
