// The masters API's document from the database's answer.
#include "server/masters_document.h"

#include <cmath>
#include <deque>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "server/masters_games.h"

namespace Server {

namespace {

using json = nlohmann::json;
using out = MastersJson;

// A tag of the match's headers, or "".
std::string tag(const json& match, const char* name) {
  const json* headers = match.contains("headers") ? &match["headers"] : nullptr;
  return headers && headers->contains(name) && (*headers)[name].is_string() ? (*headers)[name].get<std::string>()
                                                                          : std::string();
}

// The whole number of a text of digits, or -1.
int digits(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(text);
}

out player(const json& match, const char* name, const char* elo) {
  // An absent, unreadable or zero rating ends up as null below, so a reader never sees 0 or -1 as
  // a strength.
  const int rating = digits(tag(match, elo));
  return {{"name", tag(match, name)}, {"rating", rating > 0 ? out(rating) : out(nullptr)}};
}

// The results of a "next moves" entry, as the API names them.
void add_results(const json& entry, out& to) {
  // Adds to what is already there, counting a missing key as 0. The same code can thus sum many
  // entries into the document and fill a fresh move object.
  to["white"] = to.value("white", 0) + entry.value("white wins", 0);
  to["draws"] = to.value("draws", 0) + entry.value("draws", 0);
  to["black"] = to.value("black", 0) + entry.value("black wins", 0);
}

std::string without_check_mark(std::string san) {
  while (!san.empty() && (san.back() == '+' || san.back() == '#'))
    san.pop_back();
  return san;
}

// The UCI text of each legal move of the position, by its SAN.
std::map<std::string, std::string> uci_by_san(const std::string& fen) {
  // Declared before pos, so it is destroyed after the position that was handed its address.
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(fen, false, &states.back(), nullptr);
  std::map<std::string, std::string> map;
  for (const ExtMove& m : MoveList<LEGAL>(pos))
    map[SAN::move(pos, m.move)] = UCI::move(m.move, false);
  return map;
}

// The next moves of the answer that the API lists: those played, at most r.moves.
std::vector<json> listed_moves(const MastersRequest& r, const json& answer) {
  std::vector<json> list;
  if (!answer.contains("next moves"))
    return list;
  // An entry without a move text is skipped and takes no place: with r.moves at 2, the entries
  // "e4", "", "d4" list e4 and d4.
  for (const json& entry : answer["next moves"])
    if (int(list.size()) < r.moves && !entry.value("move", std::string()).empty())
      list.push_back(entry);
  return list;
}

}  // namespace

out masters_game(const json& match) {
  const std::string result = tag(match, "Result"), date = tag(match, "Date");
  const int year = digits(date.substr(0, 4)), month = date.size() >= 7 ? digits(date.substr(5, 2)) : -1;
  char monthText[16] = "";
  if (year > 0 && month >= 1 && month <= 12)
    std::snprintf(monthText, sizeof monthText, "%04d-%02d", year, month);
  // A draw and an unfinished or missing result both give a null winner.
  return {{"id", game_id(match.value("ofs", std::uint64_t(0)))},
          {"winner", result == "1-0" ? out("white") : result == "0-1" ? out("black") : out(nullptr)},
          {"white", player(match, "White", "WhiteElo")},
          {"black", player(match, "Black", "BlackElo")},
          {"year", year > 0 ? out(year) : out(nullptr)},
          {"month", *monthText ? out(monthText) : out(nullptr)}};
}

std::vector<std::string> single_game_moves(const MastersRequest& r, const json& answer) {
  std::vector<std::string> moves;
  // listed_moves keeps only entries with a non-empty move text, so reading entry["move"] needs no
  // test here.
  for (const json& entry : listed_moves(r, answer))
    if (entry.value("games", 0) == 1)
      moves.push_back(without_check_mark(entry["move"].get<std::string>()));
  return moves;
}

std::string single_games_query(const MastersRequest& r, const std::vector<std::string>& moves) {
  // The side to move is the FEN field between spaces, and it picks which of the two move keys
  // carries the list.
  const bool white = r.position.find(" w ") != std::string::npos;
  json q = masters_conditions(r);
  q["headers"] = true;
  q["limit"] = 0;
  q[white ? "white-move" : "black-move"] = moves;
  return q.dump();
}

out masters_document(const MastersRequest& r, const json& answer, const MoveOfGame& moveOf,
                     const std::map<std::string, out>& singles) {
  out doc = {{"white", 0}, {"draws", 0}, {"black", 0}, {"moves", out::array()}};
  // The totals run over every entry, including those that listed_moves drops for the limit or for
  // having no move. They can therefore exceed the sum of the listed moves.
  if (answer.contains("next moves"))
    for (const json& entry : answer["next moves"])
      add_results(entry, doc);
  const std::map<std::string, std::string> uci = uci_by_san(r.position);
  for (const json& entry : listed_moves(r, answer)) {
    const std::string san = entry["move"].get<std::string>();
    // The lookup uses the SAN with its check mark, so the answer's spelling must match SAN::move
    // exactly. A miss leaves an empty uci.
    const auto u = uci.find(san);
    const std::string move = u == uci.end() ? std::string() : u->second;
    out m = {{"uci", move}, {"san", san}};
    m["averageRating"] = entry.contains("average rating") && entry["average rating"].is_number()
                             ? out(std::lround(entry["average rating"].get<double>()))
                             : out(nullptr);
    add_results(entry, m);
    const auto single = singles.find(move);
    // The count is tested as well as the lookup; a move played once whose game isn't in singles
    // gets null.
    m["game"] = entry.value("games", 0) == 1 && single != singles.end() ? single->second : out(nullptr);
    m["opening"] = entry.contains("opening") ? out(entry["opening"]) : out(nullptr);
    doc["moves"].push_back(std::move(m));
  }
  out top = out::array();
  if (answer.contains("matches") && r.topGames)
    for (const json& match : answer["matches"]) {
      const json& plies = match.value("ply", json::array());
      // Only the first matched ply counts, with 0 when the list is empty.
      const int ply = plies.empty() ? 0 : plies[0].get<int>();
      const std::string next = moveOf(match.value("ofs", std::uint64_t(0)), ply);
      out game = {{"uci", next.empty() ? out(nullptr) : out(next)}};
      // Merged after uci is set, so uci stays the first key in the ordered object.
      game.update(masters_game(match));
      top.push_back(std::move(game));
    }
  doc["topGames"] = std::move(top);
  doc["opening"] = answer.contains("opening") ? out(answer["opening"]) : out(nullptr);
  return doc;
}

}  // namespace Server
