// The engine as a child process spoken to over pipes, as a GUI runs it: its standard
// input takes UCI commands, its standard output gives lines back. The child is asked by
// the kernel to die with the thread that started it (so it never outlives a server that
// was killed), and holds none of the server's sockets or files.
#ifndef VELTRANE_SERVER_ENGINE_CHILD_H
#define VELTRANE_SERVER_ENGINE_CHILD_H

#include <sys/types.h>

#include <string>

namespace Server {

class EngineChild {
 public:
  EngineChild() = default;
  ~EngineChild() { end(); }
  EngineChild(const EngineChild&) = delete;
  EngineChild& operator=(const EngineChild&) = delete;

  // Starts the program (with no arguments); false with the reason in error. The child
  // dies with the calling thread: start it from a thread that lives as long as it.
  bool start(const std::string& program, std::string& error);
  // Writes a command and its newline; false once the child has gone.
  bool send(const std::string& command);
  // The next line of its output, without the newline; false at its end.
  bool read_line(std::string& line);
  // Closes its input, waits a moment for it to end, then kills it; reaps it either way.
  void end();
  // Kills it at once (SIGKILL); read_line then ends.
  void kill();
  pid_t pid() const { return child; }

 private:
  pid_t child = -1;
  int toChild = -1, fromChild = -1;
  std::string buffer;  // output read past the last line handed out
};

// The engine's program: "veltrane" in the folder of the running binary ("" when unknown).
std::string engine_program();

}  // namespace Server

#endif
