// Merging the shards' answer documents, read with the JSON library.
#include "database/commands/merge.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "database/common/answer_out.h"
#include "database/common/json_text.h"

namespace Trovik {

namespace {

using Json = nlohmann::ordered_json;

struct Tally {
  std::uint64_t games = 0, whiteWins = 0, draws = 0, blackWins = 0;
};

void number(std::string& out, std::uint64_t n) {
  char digits[20];
  out.append(digits, std::size_t(std::to_chars(digits, digits + sizeof(digits), n).ptr - digits));
}

// The unsigned number under key of an object, or false.
bool unsigned_at(const Json& object, const char* key, std::uint64_t& n) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned())
    return false;
  n = it->get<std::uint64_t>();
  return true;
}

// Appends a match of a shard's answer as "trovik" writes it, its offset moved by `base`;
// false when it is not a match.
bool append_match(std::string& out, const Json& match, std::uint64_t base) {
  std::uint64_t ofs;
  if (!match.is_object() || !unsigned_at(match, "ofs", ofs))
    return false;
  const auto ply = match.find("ply");
  const auto headers = match.find("headers");
  if (ply == match.end() || !ply->is_array() || match.size() != 2u + (headers != match.end()))
    return false;
  out += "{ \"ofs\": ";
  number(out, ofs + base);
  out += ", \"ply\": [";
  for (std::size_t i = 0; i < ply->size(); ++i) {
    if (!(*ply)[i].is_number_unsigned())
      return false;
    if (i)
      out += ", ";
    number(out, (*ply)[i].get<std::uint64_t>());
  }
  out += "]";
  if (headers != match.end()) {
    if (!headers->is_object())
      return false;
    out += ", \"headers\": {";
    bool first = true;
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string())
        return false;
      out += first ? "" : ", ";
      first = false;
      append_json_string(out, name);
      out += ": ";
      append_json_string(out, value.get_ref<const std::string&>());
    }
    out += "}";
  }
  out += " }";
  return true;
}

// Adds a shard's next moves to the tallies; false when the list is not one.
bool add_next_moves(std::map<std::string, Tally>& tallies, const Json& list) {
  if (!list.is_array())
    return false;
  for (const Json& entry : list) {
    Tally t;
    const auto move = entry.is_object() ? entry.find("move") : entry.end();
    if (move == entry.end() || !move->is_string() || !unsigned_at(entry, "games", t.games) ||
        !unsigned_at(entry, "white wins", t.whiteWins) || !unsigned_at(entry, "draws", t.draws) ||
        !unsigned_at(entry, "black wins", t.blackWins))
      return false;
    Tally& sum = tallies[move->get<std::string>()];
    sum.games += t.games;
    sum.whiteWins += t.whiteWins;
    sum.draws += t.draws;
    sum.blackWins += t.blackWins;
  }
  return true;
}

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
    out += " }";
  }
  out += "\n    ]";
}

bool read_number(std::istream& args, std::uint64_t& n) {
  std::string word;
  if (!(args >> word))
    return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

bool merge_answers(std::istream& in, const std::vector<std::uint64_t>& offsets,
                   const MergeWindow& window, std::string& out, std::string& error) {
  const std::uint64_t end = window.limit ? std::max(window.skip + window.limit, window.skip) : 0;
  std::uint64_t moves = 0, total = 0, listed = 0;
  bool nextMoves = false;
  std::map<std::string, Tally> tallies;
  std::string matches;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const std::string shard = "shard " + std::to_string(k + 1) + ": ";
    Json doc;
    try {
      if ((in >> std::ws).peek() == std::char_traits<char>::eof()) {
        error = shard + "no answer document";
        return false;
      }
      in >> doc;
    } catch (const Json::exception& e) {
      error = shard + "not a JSON text: " + e.what();
      return false;
    }
    std::uint64_t shardMoves;
    const auto list = doc.is_object() ? doc.find("matches") : doc.end();
    if (list == doc.end() || !list->is_array() || !unsigned_at(doc, "moves", shardMoves)) {
      error = shard + "not an answer document";
      return false;
    }
    const auto next = doc.find("next moves");
    if (k == 0)
      nextMoves = next != doc.end();
    if (nextMoves != (next != doc.end())) {
      error = shard + "only some answers list next moves";
      return false;
    }
    if (nextMoves && !add_next_moves(tallies, *next)) {
      error = shard + "its \"next moves\" is not a list of moves";
      return false;
    }
    // The scan leaves out the pieces after the one that completes the list.
    if (end && !nextMoves && total >= end)
      continue;
    for (const Json& match : *list) {
      const std::uint64_t at = total++;
      if (at < window.skip || (end && at >= end)) {
        if (!match.is_object() || !match.contains("ofs")) {
          error = shard + "a match is not one";
          return false;
        }
        continue;
      }
      matches += listed++ ? ", \n        " : "\n        ";
      if (!append_match(matches, match, offsets[k])) {
        error = shard + "a match is not one";
        return false;
      }
    }
    moves += shardMoves;
  }
  if ((in >> std::ws).peek() != std::char_traits<char>::eof()) {
    error = "more answer documents than offsets";
    return false;
  }
  const std::uint64_t time = window.elapsedMs + 1;
  out = "{\n    \"moves\": ";
  number(out, moves);
  out += ",\n    \"match count\": ";
  number(out, listed);
  out += ",\n    \"moves/second\": ";
  number(out, moves * 1000 / time);
  out += ",\n    \"processing time (ms)\": ";
  number(out, time);
  out += ",\n    \"matches\":\n    [";
  out += matches;
  out += "\n    ]";
  if (nextMoves)
    append_next_moves(out, tallies);
  out += "\n}";
  return true;
}

bool merge_command(std::istream& args, std::istream& answers) {
  MergeWindow window;
  std::vector<std::uint64_t> offsets;
  std::uint64_t offset;
  const bool read = read_number(args, window.skip) && read_number(args, window.limit) &&
                    read_number(args, window.elapsedMs);
  while (read && read_number(args, offset))
    offsets.push_back(offset);
  if (!read || offsets.empty() || !(args >> std::ws).eof()) {
    std::cerr << "Usage: veltrane merge SKIP LIMIT MS OFFSET... (the shards' answers on standard input)"
              << std::endl;
    return false;
  }
  std::string out, error;
  if (!merge_answers(answers, offsets, window, out, error)) {
    std::cerr << "Invalid shard answers: " << error << std::endl;
    return false;
  }
  write_line(out);
  return true;
}

}  // namespace Trovik
