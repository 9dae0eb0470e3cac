// A scripted xboard-protocol game against a UCI engine behind the xboard
// adapter (polyglot), as xboard users run the engine. Our side's moves come
// from our own board; every move the engine sends is checked for legality on
// that board and for arriving within the engine's clock.
#ifndef VELTRANE_TESTS_CLIENTS_XBOARD_SESSION_H
#define VELTRANE_TESTS_CLIENTS_XBOARD_SESSION_H

#include <string>

// Where the adapter lives on Debian; empty when it is not installed.
std::string adapter_path();

struct SessionResult {
  bool ok;            // every engine move legal and in time
  int engineMoves;    // engine moves received and checked
  std::string error;  // why the session failed
};

// Plays two games in one adapter session, the engine first with white (started
// by "go"), then with black (answering our first move), each until the engine
// has made `engineMoves` moves, on a clock of clockMs per side and game, and
// reports the first fault.
SessionResult play_session(const std::string& engineCommand, int engineMoves, int clockMs);

#endif
