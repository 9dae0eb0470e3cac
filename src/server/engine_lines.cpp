/*
 * Reads UCI report lines word by word into JSON and replays their moves on a board, so that each
 * move is checked for legality and gets its SAN on the position where it is played. Both event
 * readers share the Board helper for this, while the two FEN checks set up a position of their
 * own. Nothing is kept between calls: the caller passes the FEN each time.
 */
#include "server/engine_lines.h"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <sstream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/position_check.h"

namespace Server {

namespace {

// A whole number from a word; false when it is not one.
bool number(const std::string& word, long long& value) {
  // The word counts only when strtoll consumed all of it without overflow: "12x" stops at "x" and
  // is refused.
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(word.c_str(), &end, 10);
  return !word.empty() && *end == '\0' && errno == 0;
}

// The position of fen with the moves played on it, kept for as long as it is used.
class Board {
 public:
  explicit Board(const std::string& fen) : states(1) { pos.set(fen, false, &states.back(), nullptr); }
  // The SAN of the UCI move text and the move played; false (nothing played) when the
  // text is not a legal move here.
  bool play(std::string text, std::string& san) {
    const Move m = UCI::to_move(pos, text);
    if (m == MOVE_NONE)
      return false;
    // SAN is written from the position before the move, so this must come before do_move.
    san = SAN::move(pos, m);
    states.emplace_back();
    pos.do_move(m, states.back(), pos.gives_check(m));
    return true;
  }

 private:
  // The position is handed the address of each state, and emplace_back on a deque leaves earlier
  // elements where they are; a vector could move them.
  std::deque<StateInfo> states;
  Position pos;
};

}  // namespace

std::string fen_fault(const std::string& fen, std::string& normal) {
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(fen, false, &states.back(), nullptr);
  normal = pos.fen();
  return position_fault(pos);
}

bool has_legal_moves(const std::string& fen) {
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(fen, false, &states.back(), nullptr);
  return MoveList<LEGAL>(pos).size() > 0;
}

bool info_event(const std::string& fen, const std::string& line, nlohmann::json& event) {
  std::istringstream words(line);
  std::string word;
  if (!(words >> word) || word != "info")
    return false;
  event = nlohmann::json::object();
  event["multipv"] = 1;
  bool hasPv = false;
  long long n = 0;
  while (words >> word) {
    if (word == "depth" || word == "seldepth" || word == "multipv" || word == "nodes" || word == "nps" ||
        word == "time" || word == "tbhits") {
      std::string value;
      if (words >> value && number(value, n))
        event[word] = n;
    } else if (word == "score") {
      std::string kind, value;
      if (words >> kind >> value && (kind == "cp" || kind == "mate") && number(value, n))
        event["score"] = {{kind, n}};
    } else if ((word == "lowerbound" || word == "upperbound") && event.contains("score")) {
      // "score cp 35 lowerbound" ends as {"cp": 35, "bound": "lower"}; a bound word before any
      // score is skipped.
      event["score"]["bound"] = word == "lowerbound" ? "lower" : "upper";
    } else if (word == "pv") {
      hasPv = true;
      Board board(fen);
      nlohmann::json pv = nlohmann::json::array(), san = nlohmann::json::array();
      std::string one;
      // Each move is read on the board left by the one before, so the first illegal one ends both
      // lists, which stay equal in length and may be empty.
      while (words >> word && board.play(word, one)) {
        pv.push_back(word);
        san.push_back(one);
      }
      event["pv"] = std::move(pv);
      event["san"] = std::move(san);
      break;  // the pv ends the line
    } else if (word == "string")
      return false;
  }
  return hasPv;
}

bool bestmove_event(const std::string& fen, const std::string& line, nlohmann::json& event) {
  std::istringstream words(line);
  std::string word, best, ponder;
  if (!(words >> word) || word != "bestmove" || !(words >> best))
    return false;
  event = {{"bestmove", nullptr}, {"san", nullptr}};
  Board board(fen);
  std::string san;
  // A word that is no legal move here, such as "(none)", leaves both nulls, and the line still
  // counts as a bestmove.
  if (board.play(best, san)) {
    event["bestmove"] = best;
    event["san"] = san;
    // The ponder move is tried after the best move was played, and left out when it is not legal
    // there.
    if (words >> word && word == "ponder" && words >> ponder && board.play(ponder, san))
      event["ponder"] = ponder;
  }
  return true;
}

}  // namespace Server
