// Small helpers shared by the engine's parts: the monotonic clock (clock.h), the
// processor prefetch hint, the engine identification answered to "uci", the
// console lock that frames every line written to standard output, and the
// debug log that copies all console traffic to a file.
#ifndef VELTRANE_MISC_H
#define VELTRANE_MISC_H

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <type_traits>

#include "clock.h"

// Hints the processor to load the cache line of addr; never faults.
inline void prefetch(const void* addr) { __builtin_prefetch(addr); }

// The version made from a date text "Mmm dd yyyy" (day may be blank-padded):
// day, month number and the year's last two digits, two digits each.
std::string date_version(const std::string& date);

// "Veltrane <version> 64" and the author line, as answered to "uci".
std::string engine_info();

// Writing IO_LOCK to a stream takes the console lock, IO_UNLOCK releases it.
enum SyncCout { IO_LOCK, IO_UNLOCK };
std::ostream& operator<<(std::ostream& os, SyncCout sc);

// A whole line to standard output: sync_cout << ... << sync_endl.
#define sync_cout std::cout << IO_LOCK
#define sync_endl std::endl << IO_UNLOCK

// Starts the debug log into fname (when none is open), or stops it (empty
// fname). Returns false when fname cannot be opened; the console is then
// left exactly as it was.
bool start_logger(const std::string& fname);

// Copies a line of input to the debug log, when one runs.
void log_input(const std::string& line);

// Flushes standard output; true when writing it has failed (now or before).
bool output_failed();

// Owns n plain table entries (all-zero bits a valid value) in zero-filled
// memory from calloc: fresh pages come from the system untouched and are
// mapped in as they are first written, so a large table costs little until
// it is used. Throws std::bad_alloc when the memory cannot be had.
template <class T> class ZeroedArray {
  static_assert(std::is_trivially_default_constructible<T>::value && std::is_trivially_destructible<T>::value,
                "entries must be plain data");

 public:
  explicit ZeroedArray(std::size_t n) : entries(static_cast<T*>(std::calloc(n, sizeof(T)))) {
    if (!entries) throw std::bad_alloc();
  }
  ~ZeroedArray() { std::free(entries); }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;

  T& operator[](std::size_t i) const { return entries[i]; }

 private:
  T* entries;
};

#endif
