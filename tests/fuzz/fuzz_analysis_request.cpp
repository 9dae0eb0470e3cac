// Fuzz target: what the server reads from an analysis request and from the engine's
// answers. The input's first line is a query string, the rest lines as the engine might
// write them. The values are read without failing; a FEN the server passes on is one line
// of printable text (nothing after it can reach the engine as a command) that reads back
// to itself; the engine's lines on it become events without failing, with a pv only of
// legal moves (as long as its SAN).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "board/init.h"
#include "server/engine_lines.h"
#include "server/url_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (init_board(), true);
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  std::string fen, multipv, normal, again;
  Server::query_value(input.substr(0, eol), "multipv", multipv);
  if (!Server::query_value(input.substr(0, eol), "fen", fen) || !Server::fen_fault(fen, normal).empty())
    return 0;
  for (const char c : normal)
    if (c < ' ' || c > '~')
      std::abort();
  if (!Server::fen_fault(normal, again).empty() || again != normal)
    std::abort();
  Server::has_legal_moves(normal);
  std::istringstream lines(eol == std::string::npos ? "" : input.substr(eol + 1));
  nlohmann::json event;
  for (std::string line; std::getline(lines, line);) {
    if (Server::info_event(normal, line, event) && event["pv"].size() != event["san"].size())
      std::abort();
    Server::bestmove_event(normal, line, event);
  }
  return 0;
}
