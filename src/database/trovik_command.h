// The "trovik" command and the database branches of the search threads: the command
// maps the database file, compiles the query and hands it to the thread pool; every
// thread then scans pieces of the file instead of searching, and the main thread, after waiting
// for the others, prints the answer.
#ifndef VELTRANE_DATABASE_TROVIK_COMMAND_H
#define VELTRANE_DATABASE_TROVIK_COMMAND_H

#include <istream>

#include "board/position.h"

class Thread;
class MainThread;

namespace Trovik {

// "trovik FILE JSON...": starts the query on the pool. Ends the program with status 1
// when the file name is missing or the file cannot be mapped; returns false, with a
// message on standard error and the file unmapped, when the query is refused.
bool command(std::istream& args, const Position& pos, StateListPtr& states);

// A secondary thread's part of a query: the scan of the pieces it takes.
void thread_search(Thread& th);

// The main thread's part: cuts the file, wakes the others, scans pieces, waits, prints
// the answer.
void main_thread_search(MainThread& main);

}  // namespace Trovik

#endif
