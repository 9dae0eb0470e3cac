// The command loop and the protocol texts. The loop runs in the program's
// first thread, the only reader of standard input; each command is a single
// dispatch to the function of the subsystem that carries it out. Replies go
// to standard output under the console lock.
#include "uci.h"

#include <cstdlib>
#include <deque>
#include <iostream>
#include <sstream>

#include "benchmark.h"
#include "board/movegen.h"
#include "misc.h"
#include "ucioption.h"

namespace {

// The records of the moves that led to the loop's position.
StateListPtr States(new std::deque<StateInfo>(1));

// The option's current Chess960 flag.
bool chess960() { return int(Options["UCI_Chess960"]); }

// "setoption name <name words> value <value words>": assigns a known option.
void setoption(std::istringstream& is) {
  std::string token, name, value;
  is >> token;  // "name"
  while (is >> token && token != "value") name += (name.empty() ? "" : " ") + token;
  while (is >> token) value += (value.empty() ? "" : " ") + token;

  if (Options.count(name))
    Options[name] = value;
  else
    sync_cout << "No such option: " << name << sync_endl;
}

// "perft <depth>": a benchmark of the current position with the perft limit.
void perft(const Position& pos, std::istringstream& is) {
  int depth = 0;
  is >> depth;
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
  pos.set(StartFEN, false, &States->back(), nullptr);

  for (int i = 1; i < argc; ++i) cmd += std::string(argv[i]) + " ";

  do {
    if (argc == 1 && !std::getline(std::cin, cmd)) cmd = "quit";

    std::istringstream is(cmd);
    token.clear();
    is >> std::skipws >> token;

    if (token == "quit" || token == "stop") {
    } else if (token == "uci")
      sync_cout << "id name " << engine_info() << "\n" << Options << "\nuciok" << sync_endl;
    else if (token == "position") position(pos, is, States);
    else if (token == "setoption") setoption(is);
    else if (token == "flip") pos.flip();
    else if (token == "bench") benchmark(pos, is);
    else if (token == "d") sync_cout << pos << sync_endl;
    else if (token == "perft") perft(pos, is);
    else sync_cout << "Unknown command: " << cmd << sync_endl;
  } while (token != "quit" && argc == 1);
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

std::string square(Square s) { return {char('a' + file_of(s)), char('1' + rank_of(s))}; }

std::string move(Move m, bool isChess960) {
  if (m == MOVE_NONE) return "(none)";
  if (m == MOVE_NULL) return "0000";

  const Square from = from_sq(m);
  Square to = to_sq(m);
  if (type_of(m) == CASTLING && !isChess960)
    to = make_square(to > from ? FILE_G : FILE_C, rank_of(from));

  std::string text = square(from) + square(to);
  if (type_of(m) == PROMOTION) text += " pnbrqk"[promotion_type(m)];
  return text;
}

Move to_move(const Position& pos, std::string& text) {
  if (text.size() == 5) text[4] = char(std::tolower(static_cast<unsigned char>(text[4])));

  for (const ExtMove& m : MoveList<LEGAL>(pos))
    if (text == move(m, pos.is_chess960())) return m;
  return MOVE_NONE;
}

std::string value(Value v) {
  if (std::abs(v) < VALUE_MATE - MAX_PLY) return "cp " + std::to_string(v * 100 / PawnValueEg);
  return "mate " + std::to_string((v > 0 ? VALUE_MATE - v + 1 : -VALUE_MATE - v) / 2);
}

}  // namespace UCI
