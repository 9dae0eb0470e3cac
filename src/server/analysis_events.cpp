/*
 * Turns each input line into one JSON answer, keeping one thing between lines: the FEN on which
 * report lines are read. A position line is checked and may replace that FEN; other lines go to
 * the info reader, then the bestmove reader, and give {} when neither takes them.
 */
#include "server/analysis_events.h"

#include <nlohmann/json.hpp>

#include "server/engine_lines.h"

namespace Server {

namespace {

const std::string StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The text after the line's first word and its space, when the line begins with it.
bool after_word(const std::string& line, const std::string& word, std::string& rest) {
  // The space is part of the match, so a bare "position" falls through and gets {}.
  if (line.compare(0, word.size() + 1, word + " ") != 0)
    return false;
  rest = line.substr(word.size() + 1);
  return true;
}

}  // namespace

AnalysisEvents::AnalysisEvents() : fen(StartFen) {}

std::string AnalysisEvents::answer(const std::string& line) {
  std::string given, normal;
  if (after_word(line, "position", given)) {
    const std::string fault = fen_fault(given, normal);
    // A refused FEN skips move generation and leaves the previous position in force.
    const bool moves = fault.empty() && has_legal_moves(normal);
    if (fault.empty())
      fen = normal;
    return nlohmann::json{{"fault", fault}, {"fen", normal}, {"moves", moves}}.dump();
  }
  nlohmann::json data;
  if (info_event(fen, line, data))
    return nlohmann::json{{"event", "info"}, {"data", std::move(data)}}.dump();
  if (bestmove_event(fen, line, data))
    return nlohmann::json{{"event", "bestmove"}, {"data", std::move(data)}}.dump();
  return "{}";
}

int analysis_events(std::istream& in, std::ostream& out) {
  AnalysisEvents events;
  for (std::string line; std::getline(in, line) && out;)
    out << events.answer(line) << std::endl;
  return out ? 0 : 1;
}

}  // namespace Server
