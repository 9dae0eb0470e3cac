// Program entry: the start-up sequence, the command loop, then the threads
// are destroyed, the main thread last. Nothing is printed at start-up.
// "serve" hands over to the server program before anything is set up.
#include <cstring>

#include "search/thread.h"
#include "app/server_exec.h"
#include "app/startup.h"
#include "uci/uci.h"

int main(int argc, char* argv[]) {
  if (argc > 1 && !std::strcmp(argv[1], "serve"))
    return exec_server(argc, argv);
  start_engine();
  const int status = UCI::loop(argc, argv);
  Threads.exit();
  return status;
}
