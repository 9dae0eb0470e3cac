// The command loop and the protocol texts. The loop runs in the program's
// first thread, the only reader of standard input; each command is a single
// dispatch to the function of the subsystem that carries it out. Replies go
// to standard output under the console lock.
#include "uci.h"

#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "benchmark.h"
#include "board/movegen.h"
#include "database/db_threads.h"
#include "database/make.h"
#include "database/trovik_command.h"
#include "eval/evaluate.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "tablebases/tbprobe.h"
#include "ucioption.h"

namespace {

// The records of the moves that led to the loop's position.
StateListPtr States(new std::deque<StateInfo>(1));

// A search is running that only "stop", "quit" or "ponderhit" can end ("go
// infinite", "go ponder"). The loop must stay free to read that command, so
// changes to what the search uses are queued in pending meanwhile.
bool waitsForCommand = false;
std::vector<std::function<void()>> pending;

// The option's current Chess960 flag.
bool chess960() { return int(Options["UCI_Chess960"]); }

// Runs change once no search uses the tables and threads: at once when the
// pool is idle, after the search when it ends by itself, and after the
// ending command when only a command can end it.
void when_idle(std::function<void()> change) {
  if (waitsForCommand) {
    pending.push_back(std::move(change));
    return;
  }
  Threads.main()->wait_for_search_finished();
  change();
}

// The command that ends a search waiting for one has arrived: applies the
// queued changes once the search has finished.
void command_ended_search() {
  waitsForCommand = false;
  if (pending.empty()) return;
  Threads.main()->wait_for_search_finished();
  for (const auto& change : pending) change();
  pending.clear();
}

// Waits for a search that ends by itself; false (with a message) while a
// search runs that only a command can end, since waiting would never end.
bool pool_free(const std::string& command) {
  if (waitsForCommand) {
    sync_cout << "info string A search is running: send stop before " << command << sync_endl;
    return false;
  }
  Threads.main()->wait_for_search_finished();
  return true;
}

// "stop" and "quit": raise the stop signal and wake a waiting main thread.
void stop() {
  Search::Signals.stop = true;
  Threads.main()->start_searching(true);
  command_ended_search();
}

// "ponderhit": the pondered move was played; go on with normal time control,
// or stop at once when the search has already decided. An infinite search
// still waits for "stop".
void ponderhit() {
  if (Search::Signals.stopOnPonderHit)
    stop();
  else {
    Search::Limits.ponder = 0;
    Threads.main()->start_searching(true);
    if (!Search::Limits.infinite) command_ended_search();
  }
}

// "isready": answered at once while only a command can end the search,
// otherwise once the running search or query has finished.
void isready() {
  if (!waitsForCommand) Threads.main()->wait_for_search_finished();
  sync_cout << "readyok" << sync_endl;
}

// "ucinewgame": forget what earlier games taught the search.
void ucinewgame() {
  when_idle([] {
    Search::clear();
    Tablebases::init(Options["SyzygyPath"]);
    Time.availableNodes = 0;  // a new game gets a new node budget
  });
}

// "setoption name <name words> value <value words>": assigns a known option.
void setoption(std::istringstream& is) {
  std::string token, name, value;
  is >> token;  // "name"
  while (is >> token && token != "value") name += (name.empty() ? "" : " ") + token;
  while (is >> token) value += (value.empty() ? "" : " ") + token;

  // An empty tablebase path means no tables, like its default "<empty>".
  const UCI::CaseInsensitiveLess less;
  if (value.empty() && !less(name, "SyzygyPath") && !less("SyzygyPath", name)) value = "<empty>";

  if (Options.count(name))
    when_idle([name, value] { Options[name] = value; });
  else
    sync_cout << "No such option: " << name << sync_endl;
}

// "go <limits>": starts a search of the loop's position on the thread pool.
void go(const Position& pos, std::istringstream& is) {
  if (!pool_free("go")) return;
  const Search::LimitsType limits = Search::parse_go(pos, is);
  Threads.start_thinking(pos, States, limits);
  waitsForCommand = limits.infinite || limits.ponder;
}

// "flip": the colour-mirrored position, on a fresh state record, since after
// "go" the loop's record is also the root record of the search threads.
void flip(Position& pos) {
  const std::string fen = pos.fen();
  States.reset(new std::deque<StateInfo>(1));
  pos.set(fen, pos.is_chess960(), &States->back(), pos.this_thread());
  pos.flip();
}

// "perft <depth>": a benchmark of the current position with the perft limit.
void perft(const Position& pos, std::istringstream& is) {
  int depth = 0;
  if (!(is >> depth)) depth = 0;  // a word out of the int range reads as 0 too
  std::istringstream args(std::to_string(int(Options["Hash"])) + " " +
                          std::to_string(int(Options["Threads"])) + " " + std::to_string(depth) +
                          " current perft");
  benchmark(pos, args);
}

}  // namespace

namespace UCI {

void loop(int argc, char* argv[]) {
  Position pos;
  std::string token, cmd;
  pos.set(StartFEN, false, &States->back(), Threads.main());

  for (int i = 1; i < argc; ++i) cmd += std::string(argv[i]) + " ";

  do {
    if (argc == 1 && !std::getline(std::cin, cmd)) cmd = "quit";

    std::istringstream is(cmd);
    token.clear();
    is >> std::skipws >> token;

    if (token == "quit" || token == "stop") stop();
    else if (token == "ponderhit") ponderhit();
    else if (token == "uci")
      sync_cout << "id name " << engine_info() << "\n" << Options << "\nuciok" << sync_endl;
    else if (token == "ucinewgame") ucinewgame();
    else if (token == "isready") isready();
    else if (token == "go") go(pos, is);
    else if (token == "position") position(pos, is, States);
    else if (token == "setoption") setoption(is);
    else if (token == "make") {
      const std::size_t threads =
          argc > 1 ? Trovik::oneshot_threads() : std::size_t(int(Options["Threads"]));
      if (!Parser::make_command(is, threads) && argc > 1) std::exit(EXIT_FAILURE);
    } else if (token == "trovik") {
      if (pool_free(token) && !Trovik::command(is, pos, States, argc > 1) && argc > 1) std::exit(EXIT_FAILURE);
    }
    else if (token == "flip") flip(pos);
    else if (token == "bench") {
      // The benchmark's searches replace the pool's state list; when that list
      // is the loop's game history (handed over by "go"), the loop takes it back.
      if (pool_free(token)) {
        if (!States) States = Threads.take_states();
        benchmark(pos, is);
      }
    }
    else if (token == "d") sync_cout << pos << sync_endl;
    else if (token == "eval") { if (pool_free(token)) sync_cout << Eval::trace(pos) << sync_endl; }
    else if (token == "perft") { if (pool_free(token)) perft(pos, is); }
    else
      sync_cout << "Unknown command: " << cmd << sync_endl;
  } while (token != "quit" && argc == 1);

  Threads.main()->wait_for_search_finished();
}

std::string position_fault(const Position& pos) {
  for (Color c : {WHITE, BLACK}) {
    const char* side = c == WHITE ? "white" : "black";
    if (pos.count(c, KING) != 1) return std::string(side) + " must have exactly one king";
    if (popcount(pos.pieces(c)) > 16) return std::string(side) + " has more than 16 pieces";
  }
  if (pos.pieces(PAWN) & (Rank1BB | Rank8BB)) return "a pawn stands on the first or last rank";
  const Color us = pos.side_to_move();
  if (pos.attackers_to(pos.square(~us, KING)) & pos.pieces(us)) return "the side not to move is in check";
  return "";
}

void position(Position& pos, std::istream& is, StateListPtr& states) {
  std::string token, fen;
  is >> token;
  if (token == "startpos") {
    fen = StartFEN;
    is >> token;  // "moves"
  } else if (token == "fen")
    while (is >> token && token != "moves") fen += token + " ";
  else
    return;

  // Check on a scratch position first, so a refused text changes nothing.
  StateListPtr newStates(new std::deque<StateInfo>(1));
  Position candidate;
  candidate.set(fen, chess960(), &newStates->back(), pos.this_thread());
  const std::string fault = position_fault(candidate);
  if (!fault.empty()) {
    sync_cout << "info string Invalid position: " << fault << sync_endl;
    return;
  }

  states = std::move(newStates);
  pos.set(fen, chess960(), &states->back(), pos.this_thread());

  while (is >> token) {
    const Move m = to_move(pos, token);
    if (m == MOVE_NONE) break;
    states->emplace_back();
    pos.do_move(m, states->back(), pos.gives_check(m));
  }
}

std::string value(Value v) {
  if (std::abs(v) < VALUE_MATE - MAX_PLY) return "cp " + std::to_string(v * 100 / PawnValueEg);
  return "mate " + std::to_string((v > 0 ? VALUE_MATE - v + 1 : -VALUE_MATE - v) / 2);
}

}  // namespace UCI
