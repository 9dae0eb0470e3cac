// Drives the xboard adapter through pipes: our moves go out as "usermove",
// the engine's come back as "move" lines and are checked on our own board.
#include "xboard_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "misc.h"
#include "uci/uci.h"

namespace {

// The adapter as a child process with pipes on its standard input and output.
class Adapter {
 public:
  explicit Adapter(const std::string& engineCommand) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) || pipe(fromChild)) return;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      // The adapter keeps a settings file under HOME: give it a scratch one.
      setenv("HOME", "/tmp", 1);
      execl(adapter_path().c_str(), "polyglot", "-noini", "-ec", engineCommand.c_str(), nullptr);
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
  }

  ~Adapter() {
    if (pid <= 0) return;
    send("quit\n");
    close(in);
    close(out);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(100000);
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  bool started() const { return pid > 0; }

  void send(const std::string& text) {
    if (write(in, text.data(), text.size()) < 0) {}
  }

  // The next line, or false when none arrives by the deadline.
  bool read_line(std::string& line, TimePoint deadline) {
    for (;;) {
      const auto eol = buffer.find('\n');
      if (eol != std::string::npos) {
        line = buffer.substr(0, eol);
        buffer.erase(0, eol + 1);
        return true;
      }
      const TimePoint left = deadline - now();
      pollfd p{out, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, int(left)) <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, size_t(n));
    }
  }

 private:
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buffer;
};

// Our reply: a legal move picked by a fixed rule, so sessions are repeatable.
Move our_move(const Position& pos, int ply) {
  const MoveList<LEGAL> moves(pos);
  return moves.size() ? *(moves.begin() + (ply * 7) % moves.size()) : MOVE_NONE;
}

struct Game {
  Position pos;
  std::deque<StateInfo> states{1};
  int engineClock;

  explicit Game(int clockMs) : engineClock(clockMs) {
    pos.set(StartFEN, false, &states.back(), nullptr);
  }

  void play(Move m) {
    states.emplace_back();
    pos.do_move(m, states.back(), pos.gives_check(m));
  }
};

// Waits for the engine's move, checks it and plays it; "" when all is well.
std::string take_engine_move(Adapter& adapter, Game& game) {
  const TimePoint start = now();
  std::string line;
  // A little grace beyond the clock for the pipes and the adapter itself.
  while (adapter.read_line(line, start + game.engineClock + 2000)) {
    if (line.rfind("move ", 0) != 0) {
      if (line.find("illegal") != std::string::npos || line.find("Illegal") != std::string::npos)
        return "the adapter reports: " + line;
      continue;
    }
    const TimePoint spent = now() - start;
    if (spent > game.engineClock)
      return "move " + line.substr(5) + " came after " + std::to_string(spent) + " ms with " +
             std::to_string(game.engineClock) + " ms left";
    game.engineClock -= int(spent);
    std::string text = line.substr(5);
    const Move m = UCI::to_move(game.pos, text);
    if (m == MOVE_NONE) return "illegal engine move " + text + " in " + game.pos.fen();
    game.play(m);
    return "";
  }
  return "no engine move within " + std::to_string(game.engineClock) + " ms";
}

// Sends the clocks and our move.
void send_our_move(Adapter& adapter, Game& game, int ply, int clockMs) {
  const Move m = our_move(game.pos, ply);
  adapter.send("time " + std::to_string(game.engineClock / 10) + "\notim " +
               std::to_string(clockMs / 10) + "\nusermove " + UCI::move(m, false) + "\n");
  game.play(m);
}

}  // namespace

std::string adapter_path() {
  const char* path = "/usr/games/polyglot";
  return access(path, X_OK) == 0 ? path : "";
}

SessionResult play_session(const std::string& engineCommand, int engineMoves, int clockMs) {
  SessionResult result{false, 0, ""};
  Adapter adapter(engineCommand);
  if (!adapter.started()) return result.error = "could not start the adapter", result;

  adapter.send("xboard\nprotover 2\n");
  std::string line;
  bool ready = false;
  while (!ready && adapter.read_line(line, now() + 10000)) ready = line == "feature done=1";
  if (!ready) return result.error = "the adapter never finished its feature list", result;

  for (const bool engineWhite : {true, false}) {
    Game game(clockMs);
    const std::string level = "new\nlevel 0 " + std::to_string(clockMs / 60000) + ":" +
                              std::to_string(clockMs / 1000 % 60) + " 0\n";
    adapter.send(level);
    int ply = 0;
    if (engineWhite) {
      adapter.send("time " + std::to_string(clockMs / 10) + "\notim " +
                   std::to_string(clockMs / 10) + "\ngo\n");
    } else
      send_our_move(adapter, game, ply++, clockMs);

    for (int n = 0; n < engineMoves; ++n) {
      result.error = take_engine_move(adapter, game);
      if (!result.error.empty()) return result;
      ++result.engineMoves;
      if (!MoveList<LEGAL>(game.pos).size()) break;
      send_our_move(adapter, game, ply++, clockMs);
      if (!MoveList<LEGAL>(game.pos).size()) break;
    }
  }
  result.ok = true;
  return result;
}
