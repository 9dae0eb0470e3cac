// Fuzz target: "serve --analysis-events", the server's analysis stream for another
// front-end. Every line of the input is answered with one line of JSON that reads back,
// whatever FEN a "position" line holds and whatever the engine's lines say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "board/init.h"
#include "server/analysis_events.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (init_board(), true);
  (void)ready;
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  Server::AnalysisEvents events;
  for (std::string line; std::getline(lines, line);) {
    const std::string answer = events.answer(line);
    if (answer.find('\n') != std::string::npos || !nlohmann::json::accept(answer))
      std::abort();
  }
  return 0;
}
