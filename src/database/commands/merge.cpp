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
#include "database/scan/explorer.h"
#include "database/scan/figures.h"

namespace Trovik::Commands {

namespace {

using Json = nlohmann::json;

// An opening object of an answer: {"eco": ..., "name": ...}, or none.
struct OpeningText {
  bool named = false;
  std::string eco, name;
};

void append_opening(std::string& out, const OpeningText& o) {
  Pgn::append_opening_json(out, Pgn::NamedOpening{o.eco, o.name});
}

// A line of the explorer or its position: counts, the sums of its figures and the text of
// its latest date (Figures::lastRecord is the shard that gave it, so that the earliest
// shard wins a tie, as the earliest game does in the file).
struct Line {
  Scan::Tally tally;
  Scan::Figures figures;
  std::string lastPlayed;
  // The opening of the position the move leads to, as the first shard that lists the move
  // gives it (from the first game in file order that played it).
  bool listed = false;
  OpeningText opening;
  void add(const Line& other) {
    tally.add(other.tally);
    const std::uint32_t before = figures.lastDate;
    const std::uint64_t from = figures.lastRecord;
    figures.add(other.figures);
    if (figures.lastDate != before || figures.lastRecord != from)
      lastPlayed = other.lastPlayed;
  }
};

// A match of an ordered list, with its place in the order and its text in the document.
struct OrderedMatch {
  std::uint64_t key = 0, ofs = 0;
  std::string text;
};

// The largest sum a shard may give, so that no sum of sums overflows; the counts of games,
// moves and matches are held to it too, each shard's and what they add up to.
constexpr std::int64_t MOST_SUM = std::int64_t(1) << 44;

bool count_fits(std::uint64_t n) { return n <= std::uint64_t(MOST_SUM); }

bool counts_fit(const Scan::Tally& t) {
  return count_fits(t.games) && count_fits(t.whiteWins) && count_fits(t.draws) &&
         count_fits(t.blackWins);
}

const char* const CountsFault = "its counts are larger than any database holds";

void number(std::string& out, std::uint64_t n) {
  char digits[20];
  out.append(digits, std::size_t(std::to_chars(digits, digits + sizeof(digits), n).ptr - digits));
}

// What the shards' answers add up to so far.
struct Merged {
  MergeWindow window;
  std::uint64_t end = 0;  // skip + limit, 0 for none
  std::uint64_t moves = 0, total = 0, listed = 0;
  std::uint64_t found = 0;  // "total matches"
  bool nextMoves = false, counted = false;  // the answers list next moves, count every match
  // Whether the matches carry order keys ("sums" of an ordered list): 0 not known yet,
  // 1 they do not, 2 they do.
  int ordered = 0;
  std::map<std::string, Line> tallies;
  Line position;
  // The position's opening: the first shard's that names it, unless a shard before it had
  // matches (its first match then decides, named or not). Written when the answers have it.
  bool hasOpening = false, openingDecided = false;
  OpeningText opening;
  std::string matches;  // the listed matches as the document writes them (file order)
  std::vector<OrderedMatch> orderedMatches;  // of an ordered list: every one the shards list
  // True when every shard's scan read the whole file for its answer (the explorer, an
  // order or the count), so that a limit leaves no shard out.
  bool whole() const { return nextMoves || counted || ordered == 2; }
};

// Reads one shard's answer document event by event, as the JSON library hands them over:
// its totals, its matches (those the window lists written out at once) and its next
// moves, so that no tree of the document is built. Values of other keys of the document are passed over.
class ShardReader : public nlohmann::json_sax<Json> {
 public:
  enum Place { TOP, MATCHES, MATCH, PLY, HEADERS, OPENING, NEXT, ENTRY, SUMS, OTHER };

  ShardReader(Merged& m, std::size_t shardIndex, bool counted)
      : merged(m), shard(shardIndex), counts(counted) {}

  // The fault found, or empty.
  std::string fault;
  bool hasNextMoves = false, hasTotal = false, hasPosition = false;
  std::uint64_t moves = 0, found = 0;
  Line entrySum;  // the sum of the shard's next moves (its position, when it gives none)
  std::size_t entries = 0;  // in its next moves
  bool hasOpening = false;  // the document gives its position's opening (maybe null)
  OpeningText opening;

  bool null() override {
    if (!places.empty() && place() == TOP && lastKey == "opening")
      return hasOpening = true;
    return other();
  }
  bool boolean(bool) override { return other(); }
  bool number_float(number_float_t, const string_t&) override { return other(); }
  bool binary(binary_t&) override { return other(); }

  bool number_integer(number_integer_t n) override {
    if (!places.empty() && place() == SUMS)
      return sum(n);
    if (!places.empty() && place() == ENTRY && lastKey == "performance")
      return figure();
    return other();
  }

  bool number_unsigned(number_unsigned_t n) override {
    if (places.empty())
      return not_an_answer();
    switch (place()) {
      case TOP:
        if (lastKey == "moves")
          hasMoves = true, moves = n;
        else if (lastKey == "total matches")
          hasTotal = true, found = n;
        return count_fits(moves) && count_fits(found) ? true : fail(CountsFault);
      case MATCH:
        if (lastKey == "order key") {
          orderKey = n;
          return true;
        }
        if (lastKey != "ofs" || matchKeys != 1)
          return not_a_match();
        ofs = n;
        if (writing) {
          current.append("{ \"ofs\": ");
          number(current, n);
        }
        return true;
      case PLY:
        if (writing) {
          if (plies++)
            current.append(", ");
          number(current, n);
        }
        return true;
      case ENTRY:
        if (lastKey == "games") line.tally.games = n, entryFields |= 2;
        else if (lastKey == "white wins") line.tally.whiteWins = n, entryFields |= 4;
        else if (lastKey == "draws") line.tally.draws = n, entryFields |= 8;
        else if (lastKey == "black wins") line.tally.blackWins = n, entryFields |= 16;
        else if (lastKey == "average rating" || lastKey == "performance" || lastKey == "average year")
          return figure();
        else return not_next_moves();
        return counts_fit(line.tally) ? true : fail(CountsFault);
      case SUMS:
        return n > std::uint64_t(MOST_SUM) ? sums_fault() : sum(std::int64_t(n));
      default:
        return other();
    }
  }

  bool string(string_t& text) override {
    if (places.empty())
      return not_an_answer();
    if (place() == HEADERS) {
      if (writing)
        Common::append_json_string(current, text);
      return true;
    }
    if (place() == ENTRY && lastKey == "move" && !inPosition) {
      move = text;
      entryFields |= 1;
      return true;
    }
    if (place() == ENTRY && lastKey == "last played") {
      line.lastPlayed = text;
      return figure();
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
        current.append(headerCount++ ? ", " : "");
        Common::append_json_string(current, name);
        current.append(": ");
      }
      return true;
    }
    lastKey = name;
    if (place() == MATCH) {
      // A match holds "ofs", "ply", "headers", "opening" and "order key", in this order, the
      // last three optional.
      static const char* const Keys[] = {"ofs", "ply", "headers", "opening", "order key"};
      while (matchKeys >= 2 && matchKeys < 5 && lastKey != Keys[matchKeys])
        ++matchKeys;
      if (matchKeys == 5 || lastKey != Keys[matchKeys])
        return not_a_match();
      if (matchKeys == 4)
        keyed = true;
      ++matchKeys;
    }
    return true;
  }

  bool start_object(std::size_t) override {
    if (places.empty())
      return enter(TOP);
    switch (place()) {
      case MATCHES: {
        at = counts ? merged.total++ : merged.window.skip;
        writing = counts;
        current.clear();
        matchKeys = 0;
        keyed = headersSeen = false;
        return enter(MATCH);
      }
      case MATCH:
        if (lastKey == "opening")
          return open_opening();
        if (lastKey != "headers")
          return not_a_match();
        if (writing)
          current.append(", \"headers\": {");
        headerCount = 0;
        headersSeen = true;
        return enter(HEADERS);
      case NEXT:
        entryFields = 0;
        entryOpening = OpeningText();
        return enter(ENTRY);
      case ENTRY:
        if (lastKey != "opening" || inPosition)
          return not_next_moves();
        return open_opening();
      case TOP:
        if (lastKey == "position") {
          hasPosition = inPosition = true;
          entryFields = 1;  // it has no move
          return enter(ENTRY);
        }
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
        current.append(", \"ply\": [");
      plies = 0;
      return enter(PLY);
    }
    if (place() == ENTRY && lastKey == "sums") {
      sumCount = 0;
      return enter(SUMS);
    }
    return nested();
  }

  bool end_object() override {
    const Place left = leave();
    if (left == TOP && !(hasMoves && hasMatches))
      return not_an_answer();
    if (left == MATCH)
      return end_match();
    if (left == HEADERS && writing)
      current.append("}");
    if (left == OPENING)
      return close_opening();
    if (left == ENTRY)
      return end_entry();
    return true;
  }

  bool end_array() override {
    const Place left = leave();
    if (left == PLY && writing)
      current.append("]");
    if (left == SUMS) {
      if (sumCount != Scan::FIGURE_SUMS)
        return sums_fault();
      hasSums = true;
    }
    return true;
  }

  // Named in the merge's words: the library's message names its own internals.
  bool parse_error(std::size_t read, const std::string&, const nlohmann::detail::exception& e) override {
    fault = std::string(e.id == 406 ? "a number too large" : "not a JSON text") +
            " at byte " + std::to_string(read ? read - 1 : 0) + " of its answer";
    return false;
  }

 private:
  Place place() const { return places.back(); }
  bool enter(Place p) {
    places.push_back(p);
    return true;
  }
  Place leave() {
    const Place p = places.back();
    places.pop_back();
    return p;
  }
  // A match read whole: written out (file order) or kept to be ordered.
  bool end_match() {
    if (matchKeys < 2)
      return not_a_match();
    if (!writing)
      return true;
    const int ordered = keyed ? 2 : 1;
    if (merged.ordered && merged.ordered != ordered)
      return fail("only some matches carry an order key");
    merged.ordered = ordered;
    current.append(!headersSeen && merged.window.headers ? ", \"headers\": {} }" : " }");
    if (keyed)
      merged.orderedMatches.push_back({orderKey, ofs, current});
    else if (at >= merged.window.skip && (!merged.end || at < merged.end)) {
      merged.matches.append(merged.listed++ ? ", \n        " : "\n        ");
      merged.matches.append(current);
    }
    return true;
  }
  // An entry of "next moves", or the position, read whole.
  bool end_entry() {
    if (entryFields != 31)  // each of the five keys
      return not_next_moves();
    if (figures && !hasSums)
      return fail("its figures come without their sums (the shards' query needs \"sums\": true)");
    line.figures.lastRecord = shard;
    if (inPosition)
      merged.position.add(line);
    else {
      ++entries;
      Line& sum = merged.tallies[move];
      if (!sum.listed)
        sum.listed = true, sum.opening = entryOpening;
      sum.add(line);
      entrySum.add(line);
      entryOpening = OpeningText();
    }
    const Line& sums = inPosition ? merged.position : merged.tallies[move];
    const Scan::Figures& f = sums.figures;
    for (std::uint64_t v : {f.rated, f.ratingSum, f.scored, f.opponentSum, f.dated, f.yearSum})
      if (v > std::uint64_t(MOST_SUM))
        return sums_fault();
    if (f.score > MOST_SUM || f.score < -MOST_SUM)
      return sums_fault();
    if (!counts_fit(sums.tally) || !counts_fit(entrySum.tally))
      return fail(CountsFault);
    line = Line();
    inPosition = figures = hasSums = false;
    return true;
  }
  bool figure() {
    figures = true;
    return true;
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
    const Place where = place();
    if (where == MATCH && writing) {
      current.append(", \"opening\": ");
      append_opening(current, reading);
    } else if (where == ENTRY)
      entryOpening = reading;
    else if (where == TOP)
      opening = reading;
    return true;
  }
  bool sum(std::int64_t v) {
    if (sumCount >= Scan::FIGURE_SUMS || (v < 0 && sumCount != 4) || v < -MOST_SUM ||
        (sumCount == 7 && v > 0xFFFFFFFF))
      return sums_fault();
    Scan::set_figure_sum(line.figures, sumCount++, v);
    return true;
  }
  // A value of a lastKey that the merge passes over, at any depth below it.
  bool other() {
    if (places.empty() || place() == MATCHES || place() == PLY || place() == SUMS)
      return place_fault();
    if (place() == TOP && (lastKey == "moves" || lastKey == "matches" || lastKey == "next moves" ||
                           lastKey == "total matches" || lastKey == "position"))
      return not_an_answer();
    return place() == TOP || place() == OTHER ? true : place_fault();
  }
  bool nested() {
    if (place() == TOP && lastKey != "moves" && lastKey != "total matches")
      return enter(OTHER);
    if (place() == OTHER)
      return enter(OTHER);
    return place_fault();
  }
  bool place_fault() {
    if (places.empty() || place() == TOP)
      return not_an_answer();
    if (place() == NEXT || place() == ENTRY || place() == SUMS)
      return not_next_moves();
    return not_a_match();
  }
  bool not_an_answer() { return fail("not an answer document"); }
  bool not_a_match() { return fail("a match is not one"); }
  bool not_next_moves() { return fail("its \"next moves\" is not a list of moves"); }
  bool sums_fault() { return fail("its \"sums\" are not the sums of figures"); }
  bool fail(const char* why) {
    fault = why;
    return false;
  }

  Merged& merged;
  const std::size_t shard;
  const bool counts;  // whether the shard's matches and moves count (see merge_answers)
  std::vector<Place> places;
  std::string lastKey, move, current;
  bool hasMoves = false, hasMatches = false, writing = false, keyed = false, headersSeen = false;
  bool inPosition = false, figures = false, hasSums = false;
  int matchKeys = 0, entryFields = 0;
  std::size_t plies = 0, headerCount = 0, sumCount = 0;
  std::uint64_t at = 0, ofs = 0, orderKey = 0;
  Line line;
  OpeningText reading, entryOpening;
};

// Appends a line's counts and figures as trovik writes them.
void append_line(std::string& out, const Line& line) {
  Scan::append_tally(out, line.tally);
  Scan::append_figures(out, line.figures, line.lastPlayed, false);
}

void append_next_moves(std::string& out, const Merged& m) {
  std::vector<const std::pair<const std::string, Line>*> sorted;
  for (const auto& entry : m.tallies)
    sorted.push_back(&entry);
  // Most games first, then by the move's text (the map's order, kept by the stable sort).
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    return a->second.tally.games > b->second.tally.games;
  });
  out += ",\n    \"next moves\":\n    [";
  bool first = true;
  for (const auto* entry : sorted) {
    out += first ? "\n        { \"move\": " : ", \n        { \"move\": ";
    first = false;
    Common::append_json_string(out, entry->first);
    out += ", ";
    append_line(out, entry->second);
    if (entry->second.opening.named) {
      out += ", \"opening\": ";
      append_opening(out, entry->second.opening);
    }
    out += " }";
  }
  out += "\n    ],\n    \"position\": { ";
  append_line(out, m.position);
  out += " }";
}

// The matches of an ordered list that the window lists, after the shards' in order.
void list_ordered(Merged& m) {
  std::vector<OrderedMatch>& all = m.orderedMatches;
  std::stable_sort(all.begin(), all.end(), [](const OrderedMatch& a, const OrderedMatch& b) {
    return a.key < b.key || (a.key == b.key && a.ofs < b.ofs);
  });
  for (std::uint64_t k = m.window.skip; k < all.size() && (!m.end || k < m.end); ++k) {
    m.matches.append(m.listed++ ? ", \n        " : "\n        ");
    m.matches.append(all[std::size_t(k)].text);
  }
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

// A file (standard input) as a stream's buffer, read in blocks: the parser takes the
// answers as they come, a byte at a time from the block, and only what the merge keeps of
// them stays in memory, however much is sent.
class FileText : public std::streambuf {
 public:
  explicit FileText(std::FILE* f) : file(f) {}
  bool failed() const { return std::ferror(file) != 0; }

 private:
  int_type underflow() override {
    const std::size_t got = std::fread(block, 1, sizeof(block), file);
    setg(block, block, block + got);
    return got ? traits_type::to_int_type(block[0]) : traits_type::eof();
  }
  std::FILE* file;
  char block[1 << 16];
};

}  // namespace

bool merge_answers(std::istream& in, std::size_t shards, const MergeWindow& window,
                   std::string& out, std::string& error) {
  Merged m;
  m.window = window;
  m.end = window.limit ? std::max(window.skip + window.limit, window.skip) : 0;
  for (std::size_t k = 0; k < shards; ++k) {
    const std::string shard = "shard " + std::to_string(k + 1) + ": ";
    if ((in >> std::ws).peek() == std::char_traits<char>::eof()) {
      error = shard + "no answer document";
      return false;
    }
    // With a limit, the scan leaves out the chunks after the one that completes the list,
    // unless the answer needs every match.
    const bool counts = k == 0 || !m.end || m.whole() || m.total < m.end;
    ShardReader reader(m, k, counts);
    if (!Json::sax_parse(in, &reader, Json::input_format_t::json, false)) {
      error = shard + (reader.fault.empty() ? "not an answer document" : reader.fault);
      return false;
    }
    if (k == 0)
      m.nextMoves = reader.hasNextMoves, m.counted = reader.hasTotal;
    if (m.nextMoves != reader.hasNextMoves) {
      error = shard + "only some answers list next moves";
      return false;
    }
    if (m.counted != reader.hasTotal) {
      error = shard + "only some answers give \"total matches\"";
      return false;
    }
    if (!reader.hasPosition)
      m.position.add(reader.entrySum);
    if (counts)
      m.moves += reader.moves, m.found += reader.found;
    if (!count_fits(m.moves) || !count_fits(m.found) || !counts_fit(m.position.tally)) {
      error = shard + CountsFault;
      return false;
    }
    merge_opening(m, reader);
  }
  if ((in >> std::ws).peek() != std::char_traits<char>::eof()) {
    error = "more answer documents than shards";
    return false;
  }
  if (m.ordered == 2)
    list_ordered(m);
  const std::uint64_t time = window.elapsedMs + 1;
  out = "{\n    \"moves\": ";
  number(out, m.moves);
  out += ",\n    \"match count\": ";
  number(out, m.listed);
  if (m.counted) {
    out += ",\n    \"total matches\": ";
    number(out, m.found);
  }
  out += ",\n    \"moves/second\": ";
  number(out, m.moves * 1000 / time);
  out += ",\n    \"processing time (ms)\": ";
  number(out, time);
  out += ",\n    \"matches\":\n    [";
  out += m.matches;
  out += "\n    ]";
  if (m.nextMoves)
    append_next_moves(out, m);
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
  if (!read || numbers.size() != 4 || numbers[3] == 0) {
    std::cerr << "Usage: veltrane merge [--headers] SKIP LIMIT MS SHARDS (the shards' answers "
                 "on standard input)"
              << std::endl;
    return false;
  }
  window.skip = numbers[0];
  window.limit = numbers[1];
  window.elapsedMs = numbers[2];
  FileText buffer(answers);
  std::istream in(&buffer);
  std::string out, error;
  const bool merged = merge_answers(in, std::size_t(numbers[3]), window, out, error);
  if (buffer.failed()) {
    std::cerr << "Could not read the shards' answers on standard input" << std::endl;
    return false;
  }
  if (!merged) {
    std::cerr << "Invalid shard answers: " << error << std::endl;
    return false;
  }
  Common::write_line(out);
  return true;
}

}  // namespace Trovik::Commands
