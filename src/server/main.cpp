// The server program, run by "veltrane serve ARGS" with ARGS as its arguments: the
// tables of the board and of the PGN scanner, then the server until a signal stops it.
// It holds the database and the board only: no option table, search threads, hash table
// or tablebases. "serve --analysis-events" reads the engine's lines for another front-end
// instead (server/analysis_events.h).
#include <iostream>
#include <string>
#include <vector>

#include "board/init.h"
#include "database/commands/make.h"
#include "server/analysis_events.h"
#include "server/server.h"

int main(int argc, char* argv[]) {
  init_board();
  if (argc == 2 && std::string(argv[1]) == "--analysis-events")
    return Server::analysis_events(std::cin, std::cout);
  Parser::init();
  return Server::serve(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1;
}
