// The tables of guarded files and the signal handlers. A slot is claimed (FREE -> BUSY),
// filled, then published (READY); a handler uses READY slots only. A mapping's slot is
// taken back before the mapping goes (READY -> BUSY, so that one caller alone frees it,
// then FREE); a temporary file's slot goes from READY to FREE at once, by the holder of
// its ticket, once the file is gone or has its final name. A handler never reads a slot
// that is being filled.
#include "database/common/file_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace Trovik::Common::FileGuard {

namespace {

enum SlotState : int { FREE, BUSY, READY };

constexpr int SLOTS = 64;
constexpr std::size_t PATH_BYTES = 4096;

struct Slot {
  std::atomic<int> state{FREE};
  std::atomic<std::uintptr_t> begin{0}, end{0};  // the mapped bytes (mappings only)
  char path[PATH_BYTES] = {};
};

Slot Mappings[SLOTS];
Slot Temporaries[SLOTS];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::uintptr_t>::is_always_lock_free,
              "the signal handlers need lock-free slots");

// Claims a free slot of the table and copies path into it; nullptr when the table is full.
Slot* claim(Slot (&table)[SLOTS], const char* path) {
  for (Slot& s : table) {
    int expected = FREE;
    if (s.state.compare_exchange_strong(expected, BUSY)) {
      std::strncpy(s.path, path, PATH_BYTES - 1);
      s.path[PATH_BYTES - 1] = '\0';
      return &s;
    }
  }
  return nullptr;
}

void put(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0)
      return;
    text += n;
    left -= std::size_t(n);
  }
}

// Temporary files being made: created but perhaps not yet in their slot.
std::atomic<int> Creating{0};

void remove_temporaries() {
  // The thread making one has the stop signals blocked and is not held up by this one.
  while (Creating.load(std::memory_order_acquire) > 0) {
  }
  for (Slot& s : Temporaries)
    if (s.state.load(std::memory_order_acquire) == READY)
      ::unlink(s.path);
}

// The signals that end the program and after which no temporary file may be left: an
// interrupt, a stop, a terminal hung up, a pipe closed (make's reports into a "head"), a
// file over the size limit; and each one's action before.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr std::size_t STOP_SIGNALS = sizeof(StopSignals) / sizeof(StopSignals[0]);
struct sigaction PreviousStop[STOP_SIGNALS], PreviousBus;

// The surviving of cuts: the page size (sysconf is not for a handler), the count, the
// latest file's path. Several threads may fault at once, each in its own handler, while
// another reads the path: a spin lock (lock-free, so a handler may take it) guards it. No
// thread holding it can fault, since it only copies between LastCut and a path in memory.
std::atomic<std::uintptr_t> PageSize{0};
std::atomic<unsigned long> Cuts{0};
char LastCut[PATH_BYTES] = {};
std::atomic_flag LastCutBusy = ATOMIC_FLAG_INIT;

void lock_last_cut() {
  while (LastCutBusy.test_and_set(std::memory_order_acquire)) {
  }
}

void unlock_last_cut() { LastCutBusy.clear(std::memory_order_release); }

// Zero pages over the rest of the slot's mapping from the page of at; false when the
// program does not survive cuts or the pages cannot be had. The mapping is made by the
// system call itself: other threads may be reading these pages as they are replaced, and
// what they read there (the file's bytes or zeros) is thrown away with the answer, so a
// thread checker must not take the new pages for a write that races them.
bool replace_lost_pages(Slot& s, std::uintptr_t at) {
  const std::uintptr_t page = PageSize.load();
  if (!page)
    return false;
  const std::uintptr_t from = at & ~(page - 1);
  const long mapped = ::syscall(SYS_mmap, from, s.end - from, PROT_READ,
                                MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0L);
  if (mapped == -1)
    return false;
  lock_last_cut();
  std::memcpy(LastCut, s.path, PATH_BYTES);
  unlock_last_cut();
  Cuts.fetch_add(1);
  return true;
}

// A stop signal: the temporary files go, then the signal acts as it did before.
void on_stop_signal(int sig) {
  remove_temporaries();
  for (std::size_t i = 0; i < STOP_SIGNALS; ++i)
    if (StopSignals[i] == sig)
      ::sigaction(sig, &PreviousStop[i], nullptr);
  ::raise(sig);
}

// SIGBUS: inside a guarded mapping, the file shrank: name it and end with status 1;
// anywhere else it is a fault of its own and takes its usual course.
void on_bus_error(int sig, siginfo_t* info, void*) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& s : Mappings)
    if (s.state.load(std::memory_order_acquire) == READY && s.begin <= at && at < s.end) {
      if (replace_lost_pages(s, at))
        return;
      remove_temporaries();
      put("Could not read ");
      put(s.path);
      put(": the file was truncated while in use\n");
      ::_exit(1);
    }
  remove_temporaries();
  ::sigaction(sig, &PreviousBus, nullptr);
  ::raise(sig);
}

// Installs the handler of a signal unless the signal is ignored (a background job).
void install(int sig, struct sigaction& previous) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  if (sig == SIGBUS) {
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
  } else
    action.sa_handler = on_stop_signal;
  if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
    ::sigaction(sig, &action, nullptr);
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < STOP_SIGNALS; ++i)
      install(StopSignals[i], PreviousStop[i]);
    install(SIGBUS, PreviousBus);
  });
}

}  // namespace

void watch_mapping(const void* base, std::size_t size, const char* path) {
  install_handlers();
  if (Slot* s = claim(Mappings, path)) {
    s->begin = reinterpret_cast<std::uintptr_t>(base);
    s->end = reinterpret_cast<std::uintptr_t>(base) + size;
    s->state.store(READY, std::memory_order_release);
  }
}

void unwatch_mapping(const void* base) {
  for (Slot& s : Mappings) {
    int expected = READY;
    if (s.begin == reinterpret_cast<std::uintptr_t>(base) &&
        s.state.compare_exchange_strong(expected, BUSY)) {
      s.state.store(FREE, std::memory_order_release);
      return;
    }
  }
}

void survive_cuts() {
  install_handlers();
  PageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
}

unsigned long cut_count() { return Cuts.load(); }

std::string last_cut() {
  lock_last_cut();
  std::string path(LastCut);
  unlock_last_cut();
  return path;
}

int create_temporary(char* pathTemplate, int& ticket) {
  install_handlers();
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int sig : StopSignals)
    sigaddset(&stops, sig);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  Creating.fetch_add(1, std::memory_order_acq_rel);
  const int fd = ::mkstemp(pathTemplate);
  ticket = -1;
  if (fd >= 0) {
    if (Slot* s = claim(Temporaries, pathTemplate)) {
      s->state.store(READY, std::memory_order_release);
      ticket = int(s - Temporaries);
    }
  }
  Creating.fetch_sub(1, std::memory_order_acq_rel);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return fd;
}

void release_temporary(int ticket) {
  if (ticket >= 0 && ticket < SLOTS)
    Temporaries[ticket].state.store(FREE, std::memory_order_release);
}

}  // namespace Trovik::Common::FileGuard
