// The masters API's routes: the parameters, the queries and the answers.
#include "server/masters_route.h"

#include <deque>
#include <map>
#include <vector>

#include "board/position.h"
#include "server/masters_document.h"
#include "server/masters_games.h"
#include "server/masters_request.h"
#include "server/request_checks.h"

namespace Server {

namespace {

// Takes only the headers from head; the body and media type come from text_answer, so error texts
// are not labelled as JSON or PGN.
void send(const std::shared_ptr<Exchange>& ex, const Answer& head, int status, const std::string& text) {
  Answer a = text_answer(status, text);
  a.headers = head.headers;
  ex->answer(std::move(a));
}

// The answer document read back; false after answering 500 (the database wrote
// something that is not one).
bool parsed(const std::shared_ptr<Exchange>& ex, const Answer& head, const std::string& document,
            nlohmann::json& answer) {
  // With exceptions turned off, a malformed document comes back as a discarded value, which the
  // next test turns into a 500.
  answer = nlohmann::json::parse(document, nullptr, false);
  if (!answer.is_discarded() && answer.is_object())
    return true;
  send(ex, head, 500, "Internal error: the database's answer could not be read");
  return false;
}

// Sets the board up just as MastersGames::first_ply does, since the two keys are compared with
// each other.
Key position_key(const std::string& fen) {
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(fen, false, &states.back(), nullptr);
  return pos.key();
}

// The generation passed here must be the one that answer was computed on: moveOf looks up the
// answer's offsets in that generation's index, and another file could hold different games at
// them. An offset with no game gives an empty move text.
void send_document(const std::shared_ptr<Exchange>& ex, Answer head, const MastersRequest& r,
                   const nlohmann::json& answer, const std::shared_ptr<const Generation>& g,
                   const std::map<std::string, MastersJson>& singles) {
  const MastersGames games(*g);
  const MoveOfGame moveOf = [&games](std::uint64_t ofs, int ply) {
    std::size_t i;
    return games.find(ofs, i) ? games.move_at(i, ply) : std::string();
  };
  head.type = "application/json";
  head.body = masters_document(r, answer, moveOf, singles).dump() + "\n";
  ex->answer(std::move(head));
}

// The game of each move played once, by its UCI text: the first game (in file order)
// that played it from the position at its first visit there, as "next moves" counts it.
std::map<std::string, MastersJson> single_games(const MastersRequest& r, const nlohmann::json& answer,
                                                const Generation& g) {
  std::map<std::string, MastersJson> singles;
  const MastersGames games(g);
  const Key key = position_key(r.position);
  if (!answer.contains("matches"))
    return singles;
  for (const nlohmann::json& match : answer["matches"]) {
    // A match without plies, or whose offset names no game in this generation, is passed over and
    // does not fail the request.
    const nlohmann::json plies = match.value("ply", nlohmann::json::array());
    std::size_t i;
    if (plies.empty() || !games.find(match.value("ofs", std::uint64_t(0)), i))
      continue;
    const int ply = plies[0].get<int>();
    // A match counts only if its listed ply is the game's first visit. If the game stood in the
    // position at ply 10 and the match lists 14, it is skipped. emplace leaves an existing entry
    // alone, so the earliest match in the list keeps the move.
    if (games.first_ply(i, key) == ply)
      singles.emplace(games.move_at(i, ply), masters_game(match));
  }
  return singles;
}

}  // namespace

// Control passes through up to two queries, each continuing in a callback that may run after this
// function has returned. Hence the request and the first answer live in shared pointers, and run
// is captured by copy. Each path answers the exchange once: here, in send_document, in parsed, or
// in run itself when a query is refused or fails.
void answer_masters(const std::shared_ptr<Exchange>& ex, const Answer& head, const RunQuery& run) {
  auto r = std::make_shared<MastersRequest>();
  std::string error;
  if (!read_masters_request(ex->request().query, *r, error)) {
    send(ex, head, 400, error);
    return;
  }
  run(masters_query(*r), [ex, r, run](std::shared_ptr<const Generation> g, const std::string& document,
                                      const Answer& first) {
    auto answer = std::make_shared<nlohmann::json>();
    if (!parsed(ex, first, document, *answer))
      return;
    // With no move played in just one game, the first answer is enough and the second query is
    // saved.
    const std::vector<std::string> once = single_game_moves(*r, *answer);
    if (once.empty()) {
      send_document(ex, first, *r, *answer, g, {});
      return;
    }
    // The second query may run on a newer generation than the first. The first answer therefore
    // stays paired with g and the second with g2, each set of offsets being looked up in the file
    // it came from.
    run(single_games_query(*r, once),
        [ex, r, answer, g](std::shared_ptr<const Generation> g2, const std::string& more, const Answer& second) {
          nlohmann::json listed;
          if (parsed(ex, second, more, listed))
            send_document(ex, second, *r, *answer, g, single_games(*r, listed, *g2));
        });
  });
}

void answer_masters_pgn(const std::shared_ptr<Exchange>& ex, const Answer& head,
                        const std::shared_ptr<const Generation>& g, const std::string& why) {
  if (!g) {
    send(ex, head, 503, "Cannot read the database: " + why);
    return;
  }
  // Requires a path that begins with MastersPgnPath; substr throws on one shorter than the prefix.
  const std::string id = ex->request().path.substr(std::string(MastersPgnPath).size());
  std::uint64_t ofs = 0;
  std::size_t game = 0;
  // The order matters: find reads through the index, so a missing index must be ruled out first,
  // and ofs is meaningful only once game_offset has succeeded.
  if (!g->index || !game_offset(id, ofs) || !MastersGames(*g).find(ofs, game)) {
    send(ex, head, 404, "Not found: no game has the id '" + id + "'");
    return;
  }
  std::string_view text;
  std::string error;
  if (!MastersGames(*g).text(game, text, error)) {
    send(ex, head, 503, "Cannot write games: " + error);
    return;
  }
  Answer a = head;
  a.type = "application/x-chess-pgn";
  // The view is copied into the body, so the answer does not depend on the generation staying
  // alive.
  a.body = std::string(text) + "\n";
  ex->answer(std::move(a));
}

}  // namespace Server
