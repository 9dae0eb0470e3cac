// Program entry: the start-up sequence, the command loop, then the threads
// are destroyed, the main thread last. Nothing is printed at start-up.
#include <cstring>
#include <string>
#include <vector>

#include "search/thread.h"
#include "server/server.h"
#include "startup.h"
#include "uci.h"

int main(int argc, char* argv[]) {
  start_engine();
  int status;
  if (argc > 1 && !std::strcmp(argv[1], "serve")) {
    // The server runs until a signal stops it; it is a command of its own, never the loop's.
    status = Server::serve(std::vector<std::string>(argv + 2, argv + argc)) ? 0 : 1;
  } else
    status = UCI::loop(argc, argv);
  Threads.exit();
  return status;
}
