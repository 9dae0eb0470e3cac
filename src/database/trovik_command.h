// The "trovik" command and the database branches of the search threads: the command
// maps the database file, compiles the query and hands it to the thread pool; every
// thread then scans pieces of the file instead of searching, and the main thread, after waiting
// for the others, prints the answer.
#ifndef VELTRANE_DATABASE_TROVIK_COMMAND_H
#define VELTRANE_DATABASE_TROVIK_COMMAND_H

#include <istream>
#include <string>

#include "board/position.h"
#include "database/query.h"

class Thread;
class MainThread;

namespace Trovik {

// Shows the query compiler's warnings: "Warning: <text>" lines on standard error in
// one-shot mode, "info string Warning: <text>" lines in the command loop.
void print_warnings(const Warnings& warnings, bool oneShot);

// "trovik FILE JSON...": starts the query on the pool, or in one-shot mode runs it at once
// on oneshot_threads() threads of its own (no more than the file has pieces) and prints
// the answer; returns false, with the message on standard error, when the file name or
// the query is missing, the query is refused or the file cannot be mapped. Warnings about
// ignored query keys and values go to standard error in one-shot mode, else as
// "info string" lines.
bool command(std::istream& args, const Position& pos, StateListPtr& states, bool oneShot);

// The first steps of every database query command ("trovik", "games"): reads the file
// name, maps the database and compiles the rest of args into q (warnings as above).
// Returns false, with the message on standard error, when the file name or the query is
// missing, the file cannot be mapped or the query is refused; else q.baseAddress and
// q.dbSize are set, on the mapping that map_kept keeps.
bool open_query(std::istream& args, bool oneShot, Data& q, std::string& file);

// A secondary thread's part of a query: the scan of the pieces it takes.
void thread_search(Thread& th);

// The main thread's part: cuts the file, wakes the others, scans pieces, waits, prints
// the answer.
void main_thread_search(MainThread& main);

}  // namespace Trovik

#endif
