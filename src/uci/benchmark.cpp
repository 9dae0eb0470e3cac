// The benchmark's argument reading, option assignment, position list, loop
// over the positions and summary, and the perft counter it runs for the
// "perft" limit type. Progress and summary lines go to standard error
// without the console lock; perft's per-move lines go to standard output.
#include "uci/benchmark.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position_check.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"
#include "uci/uci.h"
#include "uci/options.h"

namespace {

const std::vector<std::string> Defaults = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
    "4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22",
    "3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1",
    "2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1",
    "8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1",
    "7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1",
    "8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1",
    "8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1",
    "5k2/7R/4P2p/5K2/p1r2P1p/8/8/8 b - - 0 1",
    "6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1",
    "1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1",
    "6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1",
    "8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 w - - 0 1",
    "8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1",
    "8/8/8/5N2/8/p7/8/2NK3k w - - 0 1",
    "8/3k4/8/8/8/4B3/4KB2/2B5 w - - 0 1",
    "8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1",
    "8/2p4P/8/kr6/6R1/8/8/1K6 w - - 0 1",
    "8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1",
    "8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124",
    "8/8/8/8/8/6k1/6p1/6K1 w - -",
    "5k2/5P2/5K2/8/8/8/8/8 b - -",
    "8/8/8/8/8/4k3/4p3/4K3 w - -",
    "8/8/8/8/8/5K2/8/3Q1k2 b - -",
    "7k/7P/6K1/8/3B4/8/8/8 b - -"};

// Raised by stop_benchmark(): the benchmark and perft end at the next move.
std::atomic<bool> Stopped{false};

// The five benchmark words, with their defaults.
struct BenchArgs {
  std::string hash = "16", threads = "1", limit = "13", source = "default", type = "depth";
};

// True when text is a whole decimal integer that fits in T; stores it in value.
template <typename T> bool to_integer(const std::string& text, T& value) {
  const char* const end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// The first of the numeric words that is not a number of its kind (the
// "nodes" limit may exceed the int range), or null; sets limit.
const std::string* bad_number(const BenchArgs& args, std::int64_t& limit) {
  int value;
  if (!to_integer(args.hash, value)) return &args.hash;
  if (!to_integer(args.threads, value)) return &args.threads;
  if (args.type == "nodes" ? !to_integer(args.limit, limit) : !to_integer(args.limit, value))
    return &args.limit;
  if (args.type != "nodes") limit = value;
  return nullptr;
}

// The FENs of the source: the built-in list, the current position or the
// non-empty lines of a file. Unsafe positions of a file are skipped with a
// message. False when the file cannot be opened or is no regular file.
bool read_fens(const std::string& source, const Position& current, std::vector<std::string>& fens) {
  if (source == "default") {
    fens = Defaults;
    return true;
  }
  if (source == "current") {
    fens.push_back(current.fen());
    return true;
  }

  // Only a regular file: a FIFO would block the opening, a device never end.
  struct stat info;
  std::ifstream file;
  if (stat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode)) file.open(source);
  if (!file.is_open()) {
    std::cerr << "Unable to open file " << source << std::endl;
    return false;
  }
  const bool isChess960 = int(Options["UCI_Chess960"]);
  std::string fen;
  while (std::getline(file, fen)) {
    if (fen.empty()) continue;
    StateInfo st;
    Position pos;
    pos.set(fen, isChess960, &st, nullptr);
    const std::string fault = position_fault(pos);
    if (fault.empty())
      fens.push_back(fen);
    else
      std::cerr << "Skipping invalid position (" << fault << "): " << fen << std::endl;
  }
  return true;
}

}  // namespace

namespace Search {

template <bool Root> std::uint64_t perft(Position& pos, Depth depth) {
  StateInfo st;
  std::uint64_t cnt, nodes = 0;
  const bool leaf = depth == 2 * ONE_PLY;

  for (const ExtMove& m : MoveList<LEGAL>(pos)) {
    if (Stopped.load(std::memory_order_relaxed)) break;
    if (Root && depth <= ONE_PLY)
      cnt = 1;
    else {
      pos.do_move(m, st, pos.gives_check(m));
      cnt = leaf ? MoveList<LEGAL>(pos).size() : perft<false>(pos, depth - ONE_PLY);
      pos.undo_move(m);
    }
    nodes += cnt;
    if (Root && Stopped.load(std::memory_order_relaxed)) break;  // the count may lack a part
    if (Root) sync_cout << UCI::move(m, pos.is_chess960()) << ": " << cnt << sync_endl;
  }
  return nodes;
}

template std::uint64_t perft<true>(Position& pos, Depth depth);
template std::uint64_t perft<false>(Position& pos, Depth depth);

}  // namespace Search

void stop_benchmark() {
  Stopped = true;
  Search::ask_stop();
  Threads.main()->start_searching(true);
}

void allow_benchmark() { Stopped = false; }

bool benchmark(const Position& current, std::istream& is) {
  BenchArgs args;
  is >> args.hash >> args.threads >> args.limit >> args.source >> args.type;

  std::int64_t limit = 0;
  if (const std::string* bad = bad_number(args, limit)) {
    std::cerr << "Invalid benchmark argument: " << *bad << std::endl;
    return false;
  }

  Options["Hash"] = args.hash;
  Options["Threads"] = args.threads;
  Search::clear();

  Search::LimitsType limits;
  if (args.type == "time") limits.moveTime = int(limit);
  else if (args.type == "nodes") limits.nodes = limit;
  else if (args.type == "mate") limits.mate = int(limit);
  else limits.depth = int(limit);

  std::vector<std::string> fens;
  if (!read_fens(args.source, current, fens)) return false;

  const bool isChess960 = int(Options["UCI_Chess960"]);
  std::uint64_t nodes = 0;
  const TimePoint start = now();

  for (std::size_t i = 0; i < fens.size() && !Stopped; ++i) {
    StateListPtr states(new std::deque<StateInfo>(1));
    Position pos;
    pos.set(fens[i], isChess960, &states->back(), Threads.main());
    std::cerr << "\nPosition: " << i + 1 << '/' << fens.size() << std::endl;

    if (args.type == "perft")
      nodes += Search::perft<true>(pos, Depth(limit));
    else {
      limits.startTime = now();
      Threads.start_thinking(pos, states, limits);
      Threads.main()->wait_for_search_finished();
      nodes += Threads.nodes_searched();
    }
  }

  if (Stopped) {
    std::cerr << "\nStopped before the end: no totals" << std::endl;
    return true;
  }
  const TimePoint elapsed = now() - start + 1;
  std::cerr << "\n==========================="
            << "\nTotal time (ms) : " << elapsed << "\nNodes searched  : " << nodes
            << "\nNodes/second    : " << nodes * 1000 / std::uint64_t(elapsed) << std::endl;
  return true;
}
