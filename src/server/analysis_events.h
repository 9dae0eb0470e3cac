// "serve --analysis-events": the server's analysis stream without its HTTP, for a front-end
// that runs the engine child itself (veltrane-cluster serve). It reads lines and answers
// each with one line of JSON, written at once:
//   position FEN   {"fault": why the engine would refuse the position ("" when it takes
//                   it), "fen": the FEN as the board writes it, "moves": whether it has a
//                   legal move}; a FEN without a fault becomes the position that the
//                   engine's report lines after it are read on
//   any other line an engine's report line read on that position: {"event": "info" or
//                   "bestmove", "data": the event's data, as the stream sends it}, or {}
//                   for a line that gives no event (server/engine_lines.h)
#ifndef VELTRANE_SERVER_ANALYSIS_EVENTS_H
#define VELTRANE_SERVER_ANALYSIS_EVENTS_H

#include <istream>
#include <ostream>
#include <string>

namespace Server {

// The reader of those lines, holding the position of the report lines (the start
// position until a "position" line).
class AnalysisEvents {
 public:
  AnalysisEvents();
  // The answer to one line (without its newline), as its JSON text.
  std::string answer(const std::string& line);

 private:
  std::string fen;
};

// Answers the lines of in on out until in ends; the exit status (1 when out could not be
// written).
int analysis_events(std::istream& in, std::ostream& out);

}  // namespace Server

#endif
