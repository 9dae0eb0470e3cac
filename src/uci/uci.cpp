// The command loop and the protocol texts. The loop runs in the program's
// first thread and takes its lines from the input queue (uci_input), whose
// thread reads standard input ahead; each command is a single dispatch to the
// function of the subsystem that carries it out. While a search or query
// runs, only the commands that act on it are taken; the others wait for its
// end. Replies go to standard output under the console lock.
#include "uci/uci.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "uci/benchmark.h"
#include "board/movegen.h"
#include "board/position_check.h"
#include "database/common/answer_out.h"
#include "database/common/db_file.h"
#include "database/common/thread_count.h"
#include "database/commands/check.h"
#include "database/commands/cuts.h"
#include "database/commands/games.h"
#include "database/commands/make.h"
#include "database/commands/merge.h"
#include "database/scan/run.h"
#include "database/commands/trovik.h"
#include "eval/evaluate.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "tablebases/tbprobe.h"
#include "uci/input.h"
#include "uci/options.h"

using Trovik::Commands::PreparedQuery;
using Trovik::Commands::check_command;
using Trovik::Commands::cuts_command;
using Trovik::Commands::games_command;
using Trovik::Commands::make_command;
using Trovik::Commands::merge_command;
using Trovik::Commands::prepare_query;
using Trovik::Commands::write_foreign_index_fault;
using Trovik::Common::file_name_word;
using Trovik::Common::oneshot_threads;
using Trovik::Common::set_line_writer;
using Trovik::Scan::ScanNotes;
using Trovik::Scan::answer_on;

namespace {

// The records of the moves that led to the loop's position.
StateListPtr States(new std::deque<StateInfo>(1));

// A loop query's scan, which runs on the database's work pool from a thread of its own
// while the loop goes on; joinable until the loop has waited for it.
std::thread QueryJob;

// Tells the loop that the search or the query has ended (set by the loop).
std::function<void()> WorkEnded;

// The database's answer lines, under the console lock.
void write_answer_line(const std::string& text) { sync_cout << text << sync_endl; }

// The option's current Chess960 flag.
bool chess960() { return int(Options["UCI_Chess960"]); }

// "stop" and "quit": raise the stop signal (once the search has a searched
// move to answer) and wake a waiting main thread.
void stop() {
  Search::ask_stop();
  Threads.main()->start_searching(true);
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
  }
}

// "ucinewgame": forget what earlier games taught the search.
void ucinewgame() {
  Search::clear();
  Tablebases::init(Options["SyzygyPath"]);
  Time.availableNodes = 0;  // a new game gets a new node budget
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
    Options[name] = value;
  else
    sync_cout << "No such option: " << name << sync_endl;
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

// The threads that database commands use: in one-shot mode every core, else the Threads
// option.
std::size_t database_threads(bool oneShot) {
  return oneShot ? oneshot_threads() : std::size_t(int(Options["Threads"]));
}

// Writes a query's answer, after the warning of an index that the scan found unlike its
// database (and in the loop its Fault line); a query that could not do without that index
// is refused instead. False when it was refused.
bool report_answer(const std::string& answer, const ScanNotes& notes, bool oneShot) {
  if (!notes.warning.empty()) {
    std::cerr << notes.warning << std::endl;
    write_foreign_index_fault(oneShot);
  }
  if (!notes.error.empty()) {
    std::cerr << "Invalid query: " << notes.error << std::endl;
    return false;
  }
  sync_cout << answer << sync_endl;
  return true;
}

// "trovik FILE JSON...": a one-shot query is the program's only work and runs at once;
// in the loop the query's scan is a job beside the loop, which goes on reading commands,
// and like a search it tells the loop of its end before its answer is written.
bool trovik(std::istream& is, bool oneShot) {
  auto query = std::make_shared<PreparedQuery>();
  if (!prepare_query(is, oneShot, database_threads(oneShot), *query)) return false;
  if (oneShot) {
    ScanNotes notes;
    const std::string answer =
        answer_on(query->query, query->threads, query->startTime, notes);
    return report_answer(answer, notes, true);
  }
  QueryJob = std::thread([query] {
    ScanNotes notes;
    const std::string answer =
        answer_on(query->query, query->threads, query->startTime, notes);
    if (WorkEnded) WorkEnded();
    report_answer(answer, notes, false);
  });
  return true;
}

// Carries out one command line; false when it failed (an unknown command, a
// database command that reports an error). Runs only while no search or
// query runs, apart from the commands that act on a running search.
bool execute(Position& pos, const std::string& cmd, bool oneShot) {
  std::istringstream is(cmd);
  std::string token;
  is >> std::skipws >> token;

  if (token == "quit" || token == "stop") stop();
  else if (token == "ponderhit") ponderhit();
  else if (token == "uci")
    sync_cout << "id name " << engine_info() << "\n" << Options << "\nuciok" << sync_endl;
  else if (token == "ucinewgame") ucinewgame();
  else if (token == "isready") sync_cout << "readyok" << sync_endl;
  else if (token == "go") Threads.start_thinking(pos, States, Search::parse_go(pos, is));
  else if (token == "position") UCI::position(pos, is, States);
  else if (token == "setoption") setoption(is);
  else if (token == "make") return make_command(is, database_threads(oneShot), oneShot);
  else if (token == "trovik") return trovik(is, oneShot);
  else if (token == "games") return games_command(is, oneShot, database_threads(oneShot));
  else if (token == "cuts") return cuts_command(is);
  else if (token == "check") return check_command(is, oneShot);
  else if (token == "flip") flip(pos);
  else if (token == "bench") {
    // The benchmark's searches replace the pool's state list; when that list
    // is the loop's game history (handed over by "go"), the loop takes it back.
    if (!States) States = Threads.take_states();
    return benchmark(pos, is);
  }
  else if (token == "d") sync_cout << pos << Tablebases::diagram_lines(pos) << sync_endl;
  else if (token == "eval") sync_cout << Eval::trace(pos) << sync_endl;
  else if (token == "perft") perft(pos, is);
  else {
    sync_cout << "Unknown command: " << cmd << sync_endl;
    return false;
  }
  return true;
}

// The answer to "veltrane --help".
const char* const Usage =
    "Usage: veltrane [COMMAND [ARGUMENTS]]\n"
    "\n"
    "Without arguments Veltrane reads UCI commands, one per line, on standard input:\n"
    "add it to a chess GUI as a UCI engine. With arguments it runs them as one\n"
    "command and exits, for example:\n"
    "\n"
    "  veltrane go depth 12                    search the start position\n"
    "  veltrane perft 6                        count the leaves of the move tree\n"
    "  veltrane bench                          search the benchmark positions\n"
    "  veltrane make games.pgn                 build the database games.trovik\n"
    "  veltrane make games.pgn.zst             the same from a packed file (.gz, .bz2,\n"
    "                                          .xz, .zst), unpacked to games.pgn first\n"
    "  veltrane make - games.pgn               the same from standard input\n"
    "  veltrane trovik games.trovik QUERY      find games (QUERY: a JSON object)\n"
    "  veltrane games games.trovik QUERY       write the games found as PGN\n"
    "  veltrane serve games.trovik [PORT]      explore it in a web browser\n"
    "  veltrane check QUERY                    check a query as trovik and games would\n"
    "  veltrane cuts games.pgn N               where to cut it into at most N shards\n"
    "  veltrane merge SKIP LIMIT MS SHARDS     merge the answers of shards (read on\n"
    "                                          standard input) into one\n"
    "  veltrane --version                      print the version\n"
    "\n"
    "The manual page (man 6 veltrane, docs/veltrane.6 in the source) and README.md\n"
    "describe every command, option and query key.\n";

// The exit status after the last answer: 1, with a message, when standard
// output could not be written.
int written() {
  if (!output_failed()) return EXIT_SUCCESS;
  std::cerr << "Could not write to standard output" << std::endl;
  return EXIT_FAILURE;
}

// True when the command is "--help" or "-h", or a command word followed by
// one of them ("veltrane make --help").
bool asks_for_help(const std::string& cmd) {
  std::istringstream is(cmd);
  std::string word;
  for (int i = 0; i < 2 && is >> word; ++i)
    if (word == "--help" || word == "-h") return true;
  return false;
}

// The status of a one-shot command: 1 when it failed or its answer could not
// be written.
int one_shot(Position& pos, const std::string& cmd) {
  const std::string word = UCI::command_word(cmd);
  bool ok = true;
  if (asks_for_help(cmd))
    sync_cout << Usage << IO_UNLOCK;
  else if (word == "--version")
    sync_cout << "id name " << engine_info().substr(0, engine_info().find('\n')) << sync_endl;
  else if (word == "merge") {  // reads standard input, so never a command of the loop
    std::istringstream args(cmd);
    std::string name;
    args >> name;
    ok = merge_command(args, stdin);
  } else
    ok = execute(pos, cmd, true);
  // No command can come to end a search that waits for one, as at the end of
  // the loop's input.
  if (Search::Limits.infinite || Search::Limits.ponder) stop();
  Threads.main()->wait_for_search_finished();
  return written() == EXIT_SUCCESS && ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

// True while the main thread has a search to finish or a query job runs.
bool busy() { return Threads.main()->is_searching() || QueryJob.joinable(); }

// Waits for the search or the query to finish.
void wait_for_work() {
  Threads.main()->wait_for_search_finished();
  if (QueryJob.joinable()) QueryJob.join();
}

}  // namespace

namespace UCI {

int loop(int argc, char* argv[]) {
  set_line_writer(write_answer_line);
  Position pos;
  pos.set(StartFEN, false, &States->back(), Threads.main());

  if (argc > 1) {
    // A database command's file name stays one name, spaces and all (for
    // "make - NAME", the name after the "-").
    const std::string first = argv[1];
    const bool named = first == "make" || first == "trovik" || first == "games" || first == "cuts";
    const int nameAt = first == "make" && argc > 2 && !std::strcmp(argv[2], "-") ? 3 : 2;
    std::string cmd;
    for (int i = 1; i < argc; ++i)
      cmd += (i == nameAt && named ? file_name_word(argv[i]) : std::string(argv[i])) + " ";
    return one_shot(pos, cmd);
  }

  // Lines read during a search or query wait for its end, apart from those
  // that act on it. The queue outlives the loop when its reader cannot end.
  auto* input = new InputQueue;
  WorkEnded = [input] { input->search_ended(); };
  Threads.on_search_end(WorkEnded);
  input->start();

  bool searching = false;
  // A "trovik" or "games" command's last line, once its answer (or refusal) is whole, so
  // that a program can tell the answers apart: the command, or empty when none is due.
  std::string answerEnd;
  const auto end_answer = [&answerEnd] {
    if (!answerEnd.empty()) sync_cout << "end " << answerEnd << sync_endl;
    answerEnd.clear();
  };
  while (!output_failed()) {  // nobody would see the answers any more
    std::string line;
    const InputQueue::Event event = input->next(line, searching);
    if (event == InputQueue::SEARCH_ENDED) {
      wait_for_work();
      searching = false;
      end_answer();
      continue;
    }
    if (event == InputQueue::INPUT_ENDED) {
      if (!searching) break;
      // No command can come any more to end a search that waits for one; a query ends
      // with its scan.
      if (!QueryJob.joinable() && (Search::Limits.infinite || Search::Limits.ponder)) stop();
      wait_for_work();
      searching = false;
      end_answer();
      continue;
    }

    if (event == InputQueue::LONG_LINE) {
      log_input(line + "...");
      sync_cout << "info string Line too long (over " << InputQueue::MaxLine
                << " bytes), not carried out: " << line << "..." << sync_endl;
      continue;
    }

    log_input(line);
    const std::string word = command_word(line);
    if (word == "quit") break;
    if (!searching) input->clear_search_end();
    // A benchmark or perft runs in the loop itself, so only the reader can end it early.
    const bool tool = word == "bench" || word == "perft";
    if (tool) {
      allow_benchmark();
      input->tool_started(stop_benchmark);
    }
    execute(pos, line, false);
    if (tool) input->tool_ended();
    if (!searching && (word == "trovik" || word == "games")) answerEnd = word;
    // A search that has already ended is reported by the end signal.
    if (!searching) searching = busy();
    if (!searching) end_answer();
  }

  if (searching) stop();
  wait_for_work();
  end_answer();
  Threads.on_search_end(nullptr);
  WorkEnded = nullptr;
  if (input->finish()) delete input;
  return written();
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
  std::string fault = position_fault(candidate);
  if (fault.empty()) fault = fen_text_fault(fen);
  if (!fault.empty()) {
    sync_cout << "info string Invalid position: " << fault << sync_endl;
    return;
  }

  states = std::move(newStates);
  pos.set(without_stray_castling(candidate), chess960(), &states->back(), pos.this_thread());

  while (is >> token) {
    const std::string text = token;
    const Move m = to_move(pos, token);
    if (m == MOVE_NONE) {
      // A long word is cut: the message names the move, not the whole line.
      sync_cout << "info string Illegal move " << text.substr(0, 16) << (text.size() > 16 ? "..." : "")
                << ": not played, nor the moves after it" << sync_endl;
      break;
    }
    states->emplace_back();
    pos.do_move(m, states->back(), pos.gives_check(m));
  }
}

std::string value(Value v) {
  if (std::abs(v) < VALUE_MATE - MAX_PLY) return "cp " + std::to_string(v * 100 / PawnValueEg);
  return "mate " + std::to_string((v > 0 ? VALUE_MATE - v + 1 : -VALUE_MATE - v) / 2);
}

}  // namespace UCI
