// The option table, the assignment rules and the on-change actions that
// reach into the other subsystems (log, thread pool, hash table, tablebases).
// The command loop runs the actions of the pool, table and tablebase options
// only while no search is running.
#include "uci/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "database/common/work_pool.h"
#include "misc.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"

UCI::OptionsMap Options;

namespace UCI {

namespace {

// Listing position of the next inserted option.
std::size_t insert_order = 0;

constexpr int MaxHashMB = 1024 * 1024;

// False for a FIFO that no program reads: opening it to write would wait for
// one, and the command loop with it.
bool opens_at_once(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return true;
  const int fd = open(name.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Starts the debug log; a file that cannot be opened is reported and ignored.
void on_logger(const Option& o) {
  const std::string name = o;
  if (!opens_at_once(name) || !start_logger(name))
    sync_cout << "info string Could not open log file " << name << sync_endl;
}

// The integer value of a whole text of optional '-' and digits; false otherwise.
bool parse_int(const std::string& s, int& value) {
  const char* const end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Grows or shrinks the thread pool to the new value.
void on_threads(const Option&) { Threads.read_uci_options(); }

// Resizes the transposition table to the new size in megabytes. When the
// memory cannot be had, the table and the option keep their size.
void on_hash_size(const Option& o) {
  if (TT.resize(std::size_t(int(o)))) return;
  const std::string kept = std::to_string(TT.megabytes());
  sync_cout << "info string Could not allocate " << int(o) << " MB for the hash table; keeping "
            << kept << " MB" << sync_endl;
  Options["Hash"] = kept;  // the same size again: nothing is allocated
}

// Clears the transposition table and the search statistics.
void on_clear_hash(const Option&) { Search::clear(); }

// Registers the tablebases of the new directory list.
void on_tb_path(const Option& o) { Tablebases::init(o); }

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char c1, char c2) {
    return std::tolower(static_cast<unsigned char>(c1)) < std::tolower(static_cast<unsigned char>(c2));
  });
}

void init(OptionsMap& o) {
  o["Debug Log File"] << Option("", on_logger);
  o["Contempt"] << Option(0, -100, 100);
  o["Threads"] << Option(1, 1, int(Trovik::Common::MaxPoolThreads), on_threads);
  o["Hash"] << Option(16, 1, MaxHashMB, on_hash_size);
  o["Clear Hash"] << Option(on_clear_hash);
  o["Ponder"] << Option(false);
  o["MultiPV"] << Option(1, 1, 500);
  o["Skill Level"] << Option(20, 0, 20);
  o["Move Overhead"] << Option(30, 0, 5000);
  o["Minimum Thinking Time"] << Option(20, 0, 5000);
  o["Slow Mover"] << Option(89, 10, 1000);
  o["nodestime"] << Option(0, 0, 10000);
  o["UCI_Chess960"] << Option(false);
  o["SyzygyPath"] << Option("<empty>", on_tb_path);
  o["SyzygyProbeDepth"] << Option(1, 1, 100);
  o["Syzygy50MoveRule"] << Option(true);
  o["SyzygyProbeLimit"] << Option(6, 0, 6);
}

std::ostream& operator<<(std::ostream& os, const OptionsMap& om) {
  std::vector<const OptionsMap::value_type*> listing;
  for (const auto& entry : om) listing.push_back(&entry);
  std::sort(listing.begin(), listing.end(),
            [](auto a, auto b) { return a->second.orderIndex < b->second.orderIndex; });

  for (const auto* entry : listing) {
    const Option& o = entry->second;
    os << "\noption name " << entry->first << " type " << o.type;
    if (o.type != "button") os << " default " << o.defaultValue;
    if (o.type == "spin") os << " min " << o.min << " max " << o.max;
  }
  return os;
}

Option::Option(OnChange f) : type("button"), onChange(f) {}

Option::Option(bool v, OnChange f)
    : defaultValue(v ? "true" : "false"), currentValue(defaultValue), type("check"), onChange(f) {}

Option::Option(const char* v, OnChange f)
    : defaultValue(v), currentValue(v), type("string"), onChange(f) {}

Option::Option(int v, int minValue, int maxValue, OnChange f)
    : defaultValue(std::to_string(v)),
      currentValue(defaultValue),
      type("spin"),
      min(minValue),
      max(maxValue),
      onChange(f) {}

Option::operator int() const {
  if (type != "spin") return currentValue == "true";
  int value = 0;
  parse_int(currentValue, value);
  return value;
}

void Option::operator<<(const Option& o) {
  *this = o;
  orderIndex = insert_order++;
}

Option& Option::operator=(const std::string& v) {
  int value = 0;
  if (type != "button" && v.empty()) return *this;
  if (type == "check" && v != "true" && v != "false") return *this;
  if (type == "spin" && (!parse_int(v, value) || value < min || value > max)) return *this;

  if (type != "button") currentValue = v;
  if (onChange) onChange(*this);
  return *this;
}

}  // namespace UCI
