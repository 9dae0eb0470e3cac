// GET /masters parameters: read, checked against the board, and written as a query.
#include "server/masters_request.h"

#include <charconv>
#include <deque>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "database/query/compiler.h"
#include "database/query/position_line.h"
#include "server/engine_lines.h"
#include "server/url_text.h"

namespace Server {

namespace {

// The whole number of text in [low, high] into value; false when it is not one.
bool whole_number(const std::string& text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  const auto [at, fault] = std::from_chars(text.data(), end, value);
  return !text.empty() && fault == std::errc() && at == end && value >= low && value <= high;
}

// Reads the named number, when given, into value; false with the reason.
bool number_parameter(std::string_view query, const char* name, int low, int high, int& value,
                      std::string& error) {
  std::string text;
  if (!query_value(query, name, text))
    return true;
  if (whole_number(text, low, high, value))
    return true;
  error = "Invalid request: " + std::string(name) + " needs a whole number from " + std::to_string(low) +
          " to " + std::to_string(high) + ", not '" + text + "'";
  return false;
}

std::string illegal_move(const std::string& move, std::size_t number) {
  return "Invalid request: play has a move that is not legal in its position: '" + move + "' (move " +
         std::to_string(number) + ")";
}

// Plays the comma-separated moves of r.play's text from r.fen into r; false with the reason.
bool play_moves(const std::string& text, MastersRequest& r, std::string& error) {
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(r.fen, false, &states.back(), nullptr);
  std::size_t from = 0;
  while (!text.empty() && from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    std::string word = text.substr(from, comma - from);
    const Move m = UCI::to_move(pos, word);
    if (m == MOVE_NONE) {
      error = illegal_move(text.substr(from, comma - from), r.play.size() + 1);
      return false;
    }
    r.play.push_back(UCI::move(m, false));
    states.emplace_back();
    pos.do_move(m, states.back(), pos.gives_check(m));
    from = comma + 1;
  }
  r.position = pos.fen();
  return true;
}

// Why the query refuses the FEN and the first `moves` moves of a line, or "".
std::string refusal(const std::string& fen, const std::vector<std::string>& line, std::size_t moves) {
  const nlohmann::json played = std::vector<std::string>(line.begin(), line.begin() + std::ptrdiff_t(moves));
  try {
    Trovik::play_line(&fen, &played);
  } catch (const Trovik::QueryError& e) {
    return e.what();
  }
  return "";
}

// True when the query reads the FEN as given (its fields' forms) and each move of r as
// the board did; false with the reason. The query reads castling rights more strictly (a
// right whose rook is not on its start square is dropped), so a move the board allowed
// may not be one for it.
bool query_reads(const std::string& given, const MastersRequest& r, std::string& error) {
  const std::string fen = refusal(given, {}, 0);
  if (!fen.empty()) {
    error = "Invalid request: " + fen;
    return false;
  }
  if (refusal(r.fen, r.play, r.play.size()).empty())
    return true;
  // The first move the query refuses: a line it refuses stays refused when it goes on.
  std::size_t low = 0, high = r.play.size();  // it takes low moves, refuses high
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    (refusal(r.fen, r.play, mid).empty() ? low : high) = mid;
  }
  error = illegal_move(r.play[high - 1], high);
  return false;
}

}  // namespace

bool read_masters_request(std::string_view query, MastersRequest& r, std::string& error) {
  r = MastersRequest();
  std::string fen = StartFen, play;
  if (query_value(query, "fen", fen)) {
    for (char& c : fen)  // the public API's FENs may stand in a URL with "_" for spaces
      if (c == '_')
        c = ' ';
  }
  // A FEN is printable ASCII: other bytes are no part of one (and the query, which reads
  // only JSON texts, takes valid UTF-8 only).
  for (const char c : fen)
    if (c < ' ' || c > '~') {
      error = "Invalid request: fen has a byte that no FEN has: '" + fen + "'";
      return false;
    }
  const std::string fault = fen_fault(fen, r.fen);
  if (!fault.empty()) {
    error = "Invalid request: fen is not a position the board can hold (" + fault + "): '" + fen + "'";
    return false;
  }
  if (!number_parameter(query, "since", 1, 9999, r.since, error) ||
      !number_parameter(query, "until", 1, 9999, r.until, error) ||
      !number_parameter(query, "moves", 0, 1000, r.moves, error) ||
      !number_parameter(query, "topGames", 0, MaxTopGames, r.topGames, error))
    return false;
  if (r.since && r.until && r.since > r.until) {
    error = "Invalid request: since (" + std::to_string(r.since) + ") is after until (" +
            std::to_string(r.until) + ")";
    return false;
  }
  query_value(query, "play", play);
  return play_moves(play, r, error) && query_reads(fen, r, error);
}

nlohmann::json masters_conditions(const MastersRequest& r) {
  // A year is written in four digits, as a date's.
  const auto year = [](int y) {
    const std::string text = std::to_string(y);
    return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
  };
  nlohmann::json q = {{"fen", r.fen}, {"line", r.play}, {"distinct", true}};
  if (r.since)
    q["date-from"] = year(r.since);
  if (r.until)
    q["date-to"] = year(r.until);
  return q;
}

std::string masters_query(const MastersRequest& r) {
  nlohmann::json q = masters_conditions(r);
  q["next-moves"] = true;
  q["order"] = "-rating";
  q["headers"] = true;
  // "limit": 0 lists every match: one game is the least the list can ask for.
  q["limit"] = r.topGames ? r.topGames : 1;
  return q.dump();
}

}  // namespace Server
