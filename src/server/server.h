// "serve DB [PORT]": the web explorer. An HTTP server on 127.0.0.1 (or the address given
// with --listen) answers the query language over HTTP and serves the page that shows it:
//   POST /api/query   a query document -> the answer document, as "trovik" prints it
//   POST /api/games   a query document -> the PGN text of its listed games, as "games" writes it
//   GET  /api/info    the database's name, the server's limits and the engine's state
//   GET  /api/analysis the engine's lines on a position, as Server-Sent Events
//   GET  /...         the page's files, held in memory
// It runs until SIGINT or SIGTERM.
#ifndef VELTRANE_SERVER_SERVER_H
#define VELTRANE_SERVER_SERVER_H

#include <string>
#include <vector>

namespace Server {

// Runs the server with the command's arguments after "serve"; returns false, with the
// reason on standard error, when it could not start. Returns true after a clean stop.
bool serve(const std::vector<std::string>& args);

}  // namespace Server

#endif
