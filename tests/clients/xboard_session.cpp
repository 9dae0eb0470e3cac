// Drives the xboard adapter through pipes: our moves go out as "usermove",
// the engine's come back as "move" lines and are checked on our own board.
#include "xboard_session.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

#include "binary_session.h"
#include "board/movegen.h"
#include "board/position.h"
#include "misc.h"
#include "uci/uci.h"

namespace {

// The adapter as a child process with pipes on its standard input and output. It keeps
// a settings file under HOME: it gets a scratch one.
class Adapter {
 public:
  explicit Adapter(const std::string& engineCommand)
      : session({adapter_path(), "-noini", "-ec", engineCommand}, {{"HOME", "/tmp"}}) {}

  ~Adapter() { send("quit\n"); }

  bool started() const { return session.started(); }

  void send(const std::string& text) { session.send(text, 5); }

  // The next line, or false when none arrives by the deadline.
  bool read_line(std::string& line, TimePoint deadline) {
    return session.next_line(line, int(std::max<TimePoint>(deadline - now(), 0)));
  }

 private:
  BinarySession session;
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
