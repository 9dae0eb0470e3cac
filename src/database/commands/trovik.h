// The "trovik" command: maps the database file, compiles the query and opens its index;
// the scan then runs on the database's work pool, at once in one-shot mode, and in the
// command loop as a job beside the loop, which goes on reading commands.
#ifndef VELTRANE_DATABASE_COMMANDS_TROVIK_H
#define VELTRANE_DATABASE_COMMANDS_TROVIK_H

#include <cstddef>
#include <istream>
#include <string>

#include "clock.h"
#include "database/query/compiler.h"
#include "database/query/records.h"

namespace Trovik {

// Shows the query compiler's warnings: "Warning: <text>" lines on standard error in
// one-shot mode, "info string Warning: <text>" answer lines (answer_out.h) in the
// command loop.
void print_warnings(const Warnings& warnings, bool oneShot);

// Compiles the rest of args, the query text, into q, with its warnings as above; false,
// with "Invalid query: <reason>" on standard error, when the text is missing or refused.
bool compile_rest(std::istream& args, bool oneShot, Query& q);

// The first steps of every database query command ("trovik", "games"): reads the file
// name, maps the database and compiles the rest of args into q (warnings as above).
// Returns false, with the message on standard error, when the file name or the query is
// missing, the file cannot be mapped or the query is refused; else q.baseAddress and
// q.dbSize are set, on the mapping that map_kept keeps.
bool open_query(std::istream& args, bool oneShot, Query& q, std::string& file);

// A query of "trovik" ready to be scanned: compiled, on its mapped database, with its
// index in use, and the threads to scan it with (answer_on of scan/run.h scans it).
struct PreparedQuery {
  Query query;
  std::size_t threads = 1;
  TimePoint startTime = 0;  // once the query was compiled; the answer's time counts from it
};

// In the command loop, the answer line that tells a program that the database's index
// does not belong to it: "info string Fault: {"fault":"foreign index"}" (one-shot mode
// writes none).
void write_foreign_index_fault(bool oneShot);

// "trovik FILE JSON...": opens the query (open_query) and its index for a scan on
// `threads` threads, in one-shot mode no more than the file has chunks (a small file
// spares their start). Returns false, with the message on standard error, when
// open_query fails or the query cannot use the index; a warning about the index goes to
// standard error too. In the command loop, an index that does not belong to the database
// and a refusal of a "headers" name that no game has are also told as Fault lines, for
// programs: {"fault":"foreign index"}, {"fault":"missing tag","tag":NAME}.
bool prepare_query(std::istream& args, bool oneShot, std::size_t threads, PreparedQuery& p);

}  // namespace Trovik

#endif
