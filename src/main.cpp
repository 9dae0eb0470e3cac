// Program entry: the start-up sequence, the command loop, then the threads
// are destroyed, the main thread last. Nothing is printed at start-up.
#include "search/thread.h"
#include "startup.h"
#include "uci.h"

int main(int argc, char* argv[]) {
  start_engine();
  const int status = UCI::loop(argc, argv);
  Threads.exit();
  return status;
}
