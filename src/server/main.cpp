// The server program, run by "veltrane serve ARGS" with ARGS as its arguments: the same
// start-up as the engine's, then the server until a signal stops it.
#include <string>
#include <vector>

#include "search/thread.h"
#include "server/server.h"
#include "startup.h"

int main(int argc, char* argv[]) {
  start_engine();
  const int status = Server::serve(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1;
  Threads.exit();
  return status;
}
