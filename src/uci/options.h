// The engine options: named settings that "uci" lists and "setoption" changes.
// Options live in one map whose names compare without regard to letter case;
// each remembers its insertion position, which orders the listing. Assigning
// a text checks it against the option's type and bounds and then runs the
// option's on-change action.
#ifndef VELTRANE_UCI_OPTIONS_H
#define VELTRANE_UCI_OPTIONS_H

#include <cstddef>
#include <map>
#include <ostream>
#include <string>

namespace UCI {

class Option;

// Orders names by their lower-case letters, so "Hash" and "hash" are one key.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using OptionsMap = std::map<std::string, Option, CaseInsensitiveLess>;

// One option: its type ("check", "spin", "button", "string"), default and
// current text, bounds for a spin, listing position and on-change action.
class Option {
 public:
  using OnChange = void (*)(const Option&);

  explicit Option(OnChange f = nullptr);
  explicit Option(bool v, OnChange f = nullptr);
  explicit Option(const char* v, OnChange f = nullptr);
  explicit Option(int v, int minValue, int maxValue, OnChange f = nullptr);

  // Inserts o under this map entry and gives it the next listing position.
  void operator<<(const Option& o);
  // Assigns v when the type and bounds allow it, then runs the action.
  Option& operator=(const std::string& v);

  // A spin's integer value; otherwise 1 for "true", 0 for anything else.
  operator int() const;
  // The current text.
  operator std::string() const { return currentValue; }
  const std::string& type_name() const { return type; }
  // A spin's upper bound.
  int maximum() const { return max; }

 private:
  friend std::ostream& operator<<(std::ostream& os, const OptionsMap& om);

  std::string defaultValue, currentValue, type;
  int min = 0, max = 0;
  std::size_t orderIndex = 0;
  OnChange onChange;
};

// Fills the map with every option of the engine, in listing order.
void init(OptionsMap& om);

// The option lines of the "uci" answer, each starting with a line break.
std::ostream& operator<<(std::ostream& os, const OptionsMap& om);

}  // namespace UCI

extern UCI::OptionsMap Options;

#endif
