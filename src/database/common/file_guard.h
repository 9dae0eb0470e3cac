// Fatal signals and the database files. A file that shrinks while it is mapped (another
// program truncates it during "make" or "trovik") raises SIGBUS on the next read of a lost
// page; the guard then names the file on standard error, removes the writer's temporary
// files and ends the program with status 1. The stop signals (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGXFSZ) also remove the temporary files before the signal takes its usual
// course. The handlers read fixed tables through
// lock-free atomics and call only async-signal-safe functions.
#ifndef VELTRANE_DATABASE_COMMON_FILE_GUARD_H
#define VELTRANE_DATABASE_COMMON_FILE_GUARD_H

#include <cstddef>
#include <string>

namespace Trovik::Common::FileGuard {

// A SIGBUS inside [base, base + size) ends the program naming path, until unwatched.
void watch_mapping(const void* base, std::size_t size, const char* path);
void unwatch_mapping(const void* base);

// For a program that must outlive a cut file (the HTTP server): from now on a SIGBUS
// inside a watched mapping puts zero pages in place of the rest of it, so the reader goes
// on (reading zeros, to be thrown away), and is counted. cut_count() is the number of such
// cuts so far, last_cut() the path of the file of the latest.
void survive_cuts();
unsigned long cut_count();
std::string last_cut();

// Creates a file from the mkstemp template (its XXXXXX replaced in place) that is removed
// on SIGBUS and the stop signals until released: returns its descriptor (-1 when it could
// not be made) and sets ticket for release_temporary (-1 when the table is full: the file
// is then not guarded). A stop signal taken by another thread while the file is being made
// waits for it to be guarded, so no file is left behind by any thread's timing.
int create_temporary(char* pathTemplate, int& ticket);
void release_temporary(int ticket);

}  // namespace Trovik::Common::FileGuard

#endif
