// GET /masters and GET /masters/pgn/{id}: the public explorer's masters API answered from
// the served database. /masters reads its parameters (masters_request.h), runs the
// database's query on the server's query runner and turns the answer into the API's
// document (masters_document.h); a position with moves played in one game only runs a
// second query for those games. /masters/pgn/{id} sends the game's PGN text.
#ifndef VELTRANE_SERVER_MASTERS_ROUTE_H
#define VELTRANE_SERVER_MASTERS_ROUTE_H

#include <functional>
#include <memory>
#include <string>

#include "server/http_server.h"
#include "server/served_files.h"

namespace Server {

// Called with the generation a query ran on, its answer document and the head to answer
// with (the query's warnings added).
using QueryDone =
    std::function<void(std::shared_ptr<const Generation>, const std::string& document, const Answer& head)>;
// Runs the query text for the exchange; a refusal or failure it answers itself, an answer
// it hands to done.
using RunQuery = std::function<void(const std::string& query, QueryDone done)>;

// Answers GET /masters?... on ex, the answer's fields taken from head.
void answer_masters(const std::shared_ptr<Exchange>& ex, const Answer& head, const RunQuery& run);

// Answers GET /masters/pgn/{id} from the generation g (null: answered 503 with why).
void answer_masters_pgn(const std::shared_ptr<Exchange>& ex, const Answer& head,
                        const std::shared_ptr<const Generation>& g, const std::string& why);

// The path of a game's text.
constexpr const char* MastersPgnPath = "/masters/pgn/";

}  // namespace Server

#endif
