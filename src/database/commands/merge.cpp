// Merging the shards' answer documents, read with the JSON library's event parser.
#include "database/commands/merge.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <streambuf>
#include <vector>
#include <nlohmann/json.hpp>

#include "database/common/answer_out.h"
#include "database/common/json_text.h"
#include "database/pgn/named_openings.h"

namespace Trovik {

namespace {

using Json = nlohmann::json;

// An opening object of an answer: {"eco": ..., "name": ...}, or none.
struct OpeningText {
  bool named = false;
  std::string eco, name;
};

void append_opening(std::string& out, const OpeningText& o) {
  append_opening_json(out, NamedOpening{o.eco, o.name});
}

struct Tally {
  std::uint64_t games = 0, whiteWins = 0, draws = 0, blackWins = 0;
  // The opening of the position the move leads to, as the first shard that lists the move
  // gives it (from the first game in file order that played it).
  bool listed = false;
  OpeningText opening;
};

void number(std::string& out, std::uint64_t n) {
  char digits[20];
  out.append(digits, std::size_t(std::to_chars(digits, digits + sizeof(digits), n).ptr - digits));
}

// What the shards' answers add up to so far.
struct Merged {
  MergeWindow window;
  std::uint64_t end = 0;  // skip + limit, 0 for none
  std::uint64_t moves = 0, total = 0, listed = 0;
  bool nextMoves = false;
  std::map<std::string, Tally> tallies;
  // The position's opening: the first shard's that names it, unless a shard before it had
  // matches (its first match then decides, named or not). Written when the answers have it.
  bool hasOpening = false, openingDecided = false;
  OpeningText opening;
  std::string matches;  // the listed matches as the document writes them
};

// Reads one shard's answer document event by event, as the JSON library hands them over:
// its totals, its matches (those the window lists written out at once, their offsets
// moved by the shard's base) and its next moves, so that no tree of the document is
// built. Values of other keys of the document are passed over.
class ShardReader : public nlohmann::json_sax<Json> {
 public:
  enum Place { TOP, MATCHES, MATCH, PLY, HEADERS, OPENING, NEXT, ENTRY, OTHER };

  ShardReader(Merged& m, std::uint64_t shardBase, bool counted)
      : merged(m), base(shardBase), counts(counted) {}

  // The fault found, or empty.
  std::string fault;
  bool hasNextMoves = false;
  std::uint64_t moves = 0;
  std::size_t entries = 0;  // in its next moves
  bool hasOpening = false;  // the document gives its position's opening (maybe null)
  OpeningText opening;

  bool null() override {
    if (!places.empty() && place() == TOP && lastKey == "opening")
      return hasOpening = true;
    return other();
  }
  bool boolean(bool) override { return other(); }
  bool number_integer(number_integer_t) override { return other(); }
  bool number_float(number_float_t, const string_t&) override { return other(); }
  bool binary(binary_t&) override { return other(); }

  bool number_unsigned(number_unsigned_t n) override {
    if (places.empty())
      return not_an_answer();
    switch (place()) {
      case TOP:
        if (lastKey == "moves")
          hasMoves = true, moves = n;
        return true;
      case MATCH:
        if (lastKey != "ofs" || matchKeys != 1)
          return not_a_match();
        if (writing) {
          out().append("{ \"ofs\": ");
          number(out(), n + base);
        }
        return true;
      case PLY:
        if (writing) {
          if (plies++)
            out().append(", ");
          number(out(), n);
        }
        return true;
      case ENTRY:
        if (lastKey == "games") tally.games = n, entryFields |= 2;
        else if (lastKey == "white wins") tally.whiteWins = n, entryFields |= 4;
        else if (lastKey == "draws") tally.draws = n, entryFields |= 8;
        else if (lastKey == "black wins") tally.blackWins = n, entryFields |= 16;
        else return not_next_moves();
        return true;
      default:
        return other();
    }
  }

  bool string(string_t& text) override {
    if (places.empty())
      return not_an_answer();
    if (place() == HEADERS) {
      if (writing)
        append_json_string(out(), text);
      return true;
    }
    if (place() == ENTRY && lastKey == "move") {
      move = text;
      entryFields |= 1;
      return true;
    }
    if (place() == OPENING && (lastKey == "eco" || lastKey == "name")) {
      (lastKey == "eco" ? reading.eco : reading.name) = text;
      reading.named = true;
      return true;
    }
    return other();
  }

  bool key(string_t& name) override {
    if (place() == HEADERS) {
      if (writing) {
        out().append(headerCount++ ? ", " : "");
        append_json_string(out(), name);
        out().append(": ");
      }
      return true;
    }
    lastKey = name;
    if (place() == MATCH) {
      // A match holds "ofs", "ply", "headers" and "opening", in this order, the last two
      // optional.
      static const char* const Keys[] = {"ofs", "ply", "headers", "opening"};
      if (matchKeys == 4 || lastKey != Keys[matchKeys])
        return not_a_match();
      ++matchKeys;
    }
    return true;
  }

  bool start_object(std::size_t) override {
    if (places.empty())
      return enter(TOP);
    switch (place()) {
      case MATCHES: {
        const std::uint64_t at = counts ? merged.total++ : merged.window.skip;
        writing = counts && at >= merged.window.skip && (!merged.end || at < merged.end);
        if (writing)
          merged.matches.append(merged.listed++ ? ", \n        " : "\n        ");
        matchKeys = 0;
        return enter(MATCH);
      }
      case MATCH:
        if (lastKey == "opening")
          return open_opening();
        if (lastKey != "headers")
          return not_a_match();
        if (writing)
          out().append(", \"headers\": {");
        headerCount = 0;
        return enter(HEADERS);
      case NEXT:
        entryFields = 0;
        entryOpening = OpeningText();
        return enter(ENTRY);
      case ENTRY:
        if (lastKey != "opening")
          return not_next_moves();
        return open_opening();
      case TOP:
        if (lastKey == "opening")
          return hasOpening = true, open_opening();
        return nested();
      default:
        return nested();
    }
  }

  bool start_array(std::size_t) override {
    if (places.empty())
      return not_an_answer();
    if (place() == TOP && lastKey == "matches")
      return hasMatches = true, enter(MATCHES);
    if (place() == TOP && lastKey == "next moves")
      return hasNextMoves = true, enter(NEXT);
    if (place() == MATCH) {
      if (lastKey != "ply")
        return not_a_match();
      if (writing)
        out().append(", \"ply\": [");
      plies = 0;
      return enter(PLY);
    }
    return nested();
  }

  bool end_object() override {
    const Place left = leave();
    if (left == TOP && !(hasMoves && hasMatches))
      return not_an_answer();
    if (left == MATCH) {
      if (matchKeys < 2)
        return not_a_match();
      if (writing)
        out().append(matchKeys == 2 && merged.window.headers ? ", \"headers\": {} }" : " }");
    }
    if (left == HEADERS && writing)
      out().append("}");
    if (left == OPENING)
      return close_opening();
    if (left == ENTRY) {
      if (entryFields != 31)  // each of the five keys
        return not_next_moves();
      ++entries;
      Tally& sum = merged.tallies[move];
      if (!sum.listed)
        sum.listed = true, sum.opening = entryOpening;
      sum.games += tally.games;
      sum.whiteWins += tally.whiteWins;
      sum.draws += tally.draws;
      sum.blackWins += tally.blackWins;
      tally = Tally();
      entryOpening = OpeningText();
    }
    return true;
  }

  bool end_array() override {
    if (leave() == PLY && writing)
      out().append("]");
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    fault = std::string("not a JSON text: ") + e.what();
    return false;
  }

 private:
  Place place() const { return places.back(); }
  std::string& out() { return merged.matches; }
  bool enter(Place p) {
    places.push_back(p);
    return true;
  }
  Place leave() {
    const Place p = places.back();
    places.pop_back();
    return p;
  }
  // A value of a lastKey that the merge passes over, at any depth below it.
  bool other() {
    if (places.empty() || place() == MATCHES || place() == PLY)
      return place_fault();
    if (place() == TOP && (lastKey == "moves" || lastKey == "matches" || lastKey == "next moves"))
      return not_an_answer();
    return place() == TOP || place() == OTHER ? true : place_fault();
  }
  bool nested() {
    if (place() == TOP && lastKey != "moves")
      return enter(OTHER);
    if (place() == OTHER)
      return enter(OTHER);
    return place_fault();
  }
  bool open_opening() {
    reading = OpeningText();
    return enter(OPENING);
  }
  // An opening object read whole: a listed game's (written at once), a next move's or the
  // position's.
  bool close_opening() {
    if (!reading.named)
      return fail("an \"opening\" is not one");
    const Place at = place();
    if (at == MATCH && writing) {
      out().append(", \"opening\": ");
      append_opening(out(), reading);
    } else if (at == ENTRY)
      entryOpening = reading;
    else if (at == TOP)
      opening = reading;
    return true;
  }
  bool place_fault() {
    if (places.empty() || place() == TOP)
      return not_an_answer();
    if (place() == NEXT || place() == ENTRY)
      return not_next_moves();
    return not_a_match();
  }
  bool not_an_answer() { return fail("not an answer document"); }
  bool not_a_match() { return fail("a match is not one"); }
  bool not_next_moves() { return fail("its \"next moves\" is not a list of moves"); }
  bool fail(const char* why) {
    fault = why;
    return false;
  }

  Merged& merged;
  const std::uint64_t base;
  const bool counts;  // whether the shard's matches and moves count (see merge_answers)
  std::vector<Place> places;
  std::string lastKey, move;
  bool hasMoves = false, hasMatches = false, writing = false;
  int matchKeys = 0, entryFields = 0;
  std::size_t plies = 0, headerCount = 0;
  Tally tally;
  OpeningText reading, entryOpening;
};

void append_next_moves(std::string& out, const std::map<std::string, Tally>& tallies) {
  std::vector<const std::pair<const std::string, Tally>*> sorted;
  for (const auto& entry : tallies)
    sorted.push_back(&entry);
  // Most games first, then by the move's text (the map's order, kept by the stable sort).
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->second.games > b->second.games; });
  out += ",\n    \"next moves\":\n    [";
  bool first = true;
  for (const auto* entry : sorted) {
    out += first ? "\n        { \"move\": " : ", \n        { \"move\": ";
    first = false;
    append_json_string(out, entry->first);
    out += ", \"games\": ";
    number(out, entry->second.games);
    out += ", \"white wins\": ";
    number(out, entry->second.whiteWins);
    out += ", \"draws\": ";
    number(out, entry->second.draws);
    out += ", \"black wins\": ";
    number(out, entry->second.blackWins);
    if (entry->second.opening.named) {
      out += ", \"opening\": ";
      append_opening(out, entry->second.opening);
    }
    out += " }";
  }
  out += "\n    ]";
}

// Takes the shard's opening of the position, in shard order: the shards agree on the
// opening of an exact line; else it is the first match's, so the first shard that matched
// decides.
void merge_opening(Merged& m, const ShardReader& shard) {
  m.hasOpening |= shard.hasOpening;
  if (m.openingDecided)
    return;
  if (shard.opening.named)
    m.opening = shard.opening;
  m.openingDecided = shard.opening.named || shard.entries > 0;
}

// A text in memory as a stream's buffer, read in place.
struct MemoryText : std::streambuf {
  explicit MemoryText(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
};

}  // namespace

bool merge_answers(std::istream& in, const std::vector<std::uint64_t>& offsets,
                   const MergeWindow& window, std::string& out, std::string& error) {
  Merged m;
  m.window = window;
  m.end = window.limit ? std::max(window.skip + window.limit, window.skip) : 0;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const std::string shard = "shard " + std::to_string(k + 1) + ": ";
    if ((in >> std::ws).peek() == std::char_traits<char>::eof()) {
      error = shard + "no answer document";
      return false;
    }
    // With a limit, the scan leaves out the pieces after the one that completes the list.
    const bool counts = k == 0 || !m.end || m.nextMoves || m.total < m.end;
    ShardReader reader(m, offsets[k], counts);
    if (!Json::sax_parse(in, &reader, Json::input_format_t::json, false)) {
      error = shard + (reader.fault.empty() ? "not an answer document" : reader.fault);
      return false;
    }
    if (k == 0)
      m.nextMoves = reader.hasNextMoves;
    if (m.nextMoves != reader.hasNextMoves) {
      error = shard + "only some answers list next moves";
      return false;
    }
    if (counts)
      m.moves += reader.moves;
    merge_opening(m, reader);
  }
  if ((in >> std::ws).peek() != std::char_traits<char>::eof()) {
    error = "more answer documents than offsets";
    return false;
  }
  const std::uint64_t time = window.elapsedMs + 1;
  out = "{\n    \"moves\": ";
  number(out, m.moves);
  out += ",\n    \"match count\": ";
  number(out, m.listed);
  out += ",\n    \"moves/second\": ";
  number(out, m.moves * 1000 / time);
  out += ",\n    \"processing time (ms)\": ";
  number(out, time);
  out += ",\n    \"matches\":\n    [";
  out += m.matches;
  out += "\n    ]";
  if (m.nextMoves)
    append_next_moves(out, m.tallies);
  if (m.nextMoves && m.hasOpening) {
    out += ",\n    \"opening\": ";
    if (m.opening.named)
      append_opening(out, m.opening);
    else
      out += "null";
  }
  out += "\n}";
  return true;
}

bool merge_command(std::istream& args, std::FILE* answers) {
  MergeWindow window;
  std::vector<std::uint64_t> numbers;
  std::string word;
  bool read = true;
  while (read && args >> word) {
    std::uint64_t n;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
    if (word == "--headers" && numbers.empty() && !window.headers)
      window.headers = true;
    else if ((read = ec == std::errc() && end == word.data() + word.size()))
      numbers.push_back(n);
  }
  if (!read || numbers.size() < 4) {
    std::cerr << "Usage: veltrane merge [--headers] SKIP LIMIT MS OFFSET... (the shards' answers "
                 "on standard input)"
              << std::endl;
    return false;
  }
  window.skip = numbers[0];
  window.limit = numbers[1];
  window.elapsedMs = numbers[2];
  const std::vector<std::uint64_t> offsets(numbers.begin() + 3, numbers.end());
  // The answers are read whole, then parsed from memory: a stream on standard input
  // would hand the parser each byte through a call of the C library.
  std::string text;
  char block[1 << 16];
  for (std::size_t got; (got = std::fread(block, 1, sizeof(block), answers)) > 0;)
    text.append(block, got);
  if (std::ferror(answers)) {
    std::cerr << "Could not read the shards' answers on standard input" << std::endl;
    return false;
  }
  MemoryText buffer(text);
  std::istream in(&buffer);
  std::string out, error;
  if (!merge_answers(in, offsets, window, out, error)) {
    std::cerr << "Invalid shard answers: " << error << std::endl;
    return false;
  }
  write_line(out);
  return true;
}

}  // namespace Trovik
