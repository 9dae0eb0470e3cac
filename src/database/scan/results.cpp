// Query results: totals over all chunks and the list of matches in file order.
#include "database/scan/results.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "database/index/index.h"
#include "database/common/json_text.h"
#include "database/scan/opening_names.h"

namespace Trovik {

namespace {

// The tags of a match's game as a JSON object: all of them in the order the game has them
// (a name the game repeats: its first value), or those the query names in its order.
std::string headers_of(const Data& query, const MatchingGame& g) {
  std::string out = "{";
  const Index* index = query.index.get();
  const std::size_t i = index ? index->game_at_or_after(g.record) : 0;
  if (index && (index->parts() & INDEX_TAGS) && i < index->games() &&
      index->record(i) == g.record) {
    const auto tags = index->tags(i);
    std::vector<std::string_view> shown;
    auto add = [&](std::string_view name, std::string_view value) {
      if (std::find(shown.begin(), shown.end(), name) != shown.end())
        return;
      out += shown.empty() ? "" : ", ";
      shown.push_back(name);
      append_json_string(out, name);
      out += ": ";
      append_json_string(out, value);
    };
    if (query.headerNames.empty())
      for (const auto& [name, value] : tags)
        add(name, value);
    else
      for (const std::string& name : query.headerNames)
        for (const auto& [tag, value] : tags)
          if (tag == name) {
            add(tag, value);
            break;
          }
  }
  return out + "}";
}

// The first match in file order, or null.
const MatchingGame* first_match(const std::vector<std::pair<const ScannedChunk*, const Data*>>& chunks) {
  for (const auto& [chunk, thread] : chunks)
    if (chunk->matchCount)
      return &thread->matches[chunk->firstMatch];
  return nullptr;
}

}  // namespace

std::string result_document(const std::vector<const Data*>& threads, std::int64_t elapsed) {
  const Data& main = *threads[0];
  // The chunks every thread scanned, in file order, with the thread holding their matches.
  std::vector<std::pair<const ScannedChunk*, const Data*>> chunks;
  for (const Data* d : threads)
    for (const ScannedChunk& p : d->chunks)
      chunks.emplace_back(&p, d);
  std::sort(chunks.begin(), chunks.end(),
            [](const auto& a, const auto& b) { return a.first->index < b.first->index; });
  // With a limit, the chunks after the one that completes skip + limit matches are left
  // out (a thread may have taken one before the earlier chunks were done), so the totals
  // depend on how the file is cut, never on the timing of the threads. The explorer
  // scans every chunk.
  const bool stopsEarly = main.limit && !main.nextMoves;
  std::size_t used = 0;
  std::uint64_t total = 0, moves = 0;
  for (; used < chunks.size() && !(stopsEarly && total >= wanted_matches(main)); ++used) {
    total += chunks[used].first->matchCount;
    moves += chunks[used].first->moves;
  }
  std::uint64_t listed = total > main.skip ? total - main.skip : 0;
  if (main.limit && main.limit < listed)
    listed = main.limit;
  const std::uint64_t time = std::uint64_t(elapsed) + 1;
  std::string out;
  out.reserve(256 + std::size_t(std::min<std::uint64_t>(listed, 1 << 20)) * 40);
  // The document is written with appends: a match costs a few of them, so that long
  // lists of matches are written at the speed of the scan.
  auto number = [&out](std::uint64_t n) {
    char digits[20];
    out.append(digits, std::size_t(std::to_chars(digits, digits + sizeof(digits), n).ptr - digits));
  };
  out += "{\n    \"moves\": ";
  number(moves);
  out += ",\n    \"match count\": ";
  number(listed);
  out += ",\n    \"moves/second\": ";
  number(moves * 1000 / time);
  out += ",\n    \"processing time (ms)\": ";
  number(time);
  out += ",\n    \"matches\":\n    [";
  std::uint64_t seen = 0, written = 0;
  for (std::size_t k = 0; k < used && written < listed; ++k)
    for (std::size_t m = 0; m < chunks[k].first->matchCount; ++m) {
      const MatchingGame& g = chunks[k].second->matches[chunks[k].first->firstMatch + m];
      if (seen++ < main.skip)
        continue;
      if (written == listed)
        break;
      out += written++ ? ", \n        { \"ofs\": " : "\n        { \"ofs\": ";
      number(g.ofs);
      out += ", \"ply\": [";
      for (std::size_t i = 0; i < g.plies.size(); ++i) {
        if (i)
          out += ", ";
        number(g.plies[i]);
      }
      out += "]";
      if (main.listHeaders) {
        out += ", \"headers\": " + headers_of(main, g);
        append_game_opening(out, main.index.get(), g.record);
      }
      out += " }";
    }
  out += "\n    ]";
  if (main.nextMoves) {
    std::vector<const NextMoveTally*> tallies;
    for (const Data* d : threads)
      tallies.push_back(&d->nextMoveTally);
    out += ",\n    \"next moves\":\n    [";
    bool first = true;
    for (const NextMove& n : next_moves(tallies)) {
      out += first ? "\n        { \"move\": \"" : ", \n        { \"move\": \"";
      out += n.move;
      out += "\", \"games\": ";
      number(n.tally.games);
      out += ", \"white wins\": ";
      number(n.tally.whiteWins);
      out += ", \"draws\": ";
      number(n.tally.draws);
      out += ", \"black wins\": ";
      number(n.tally.blackWins);
      if (const NamedOpening* o = NamedOpenings::get().opening(n.opening)) {
        out += ", \"opening\": ";
        append_opening_json(out, *o);
      }
      out += " }";
      first = false;
    }
    out += "\n    ]";
    out += ",\n    \"opening\": ";
    append_opening_or_null(out, query_opening(main, first_match(chunks)));
  }
  out += "\n}";
  return out;
}

}  // namespace Trovik
