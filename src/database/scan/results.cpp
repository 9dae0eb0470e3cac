// Query results: totals over all chunks and the list of matches in file order.
#include "database/scan/results.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "database/index/index.h"
#include "database/common/json_text.h"
#include "database/scan/list_order.h"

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

// The text of the Date tag of the game whose record is at `record`, as the game has it.
std::string_view date_text(const Index* index, std::uint64_t record) {
  const std::size_t i = index ? index->game_at_or_after(record) : 0;
  if (!index || !(index->parts() & INDEX_TAGS) || i >= index->games() || index->record(i) != record)
    return "";
  for (const auto& [name, value] : index->tags(i))
    if (name == "Date")
      return value;
  return "";
}

using ChunkList = std::vector<std::pair<const ScannedChunk*, const Data*>>;

// The listed matches of the first `used` chunks, in the answer's order: after skip, at
// most `listed` of them (the number the totals give).
std::vector<const MatchingGame*> listed_matches(const ChunkList& chunks, std::size_t used,
                                                const Query& q, std::uint64_t listed) {
  std::vector<const MatchingGame*> list;
  if (!listed)
    return list;
  const std::uint64_t end = q.skip + listed;  // at most the matches kept
  for (std::size_t k = 0; k < used && (q.order != ORDER_FILE || list.size() < end); ++k)
    for (std::size_t m = 0; m < chunks[k].first->matchCount; ++m)
      list.push_back(&chunks[k].second->matches[chunks[k].first->firstMatch + m]);
  const auto before = [](const MatchingGame* a, const MatchingGame* b) { return listed_before(*a, *b); };
  if (q.order != ORDER_FILE)
    std::partial_sort(list.begin(), list.begin() + std::ptrdiff_t(end), list.end(), before);
  list.resize(std::size_t(end));
  list.erase(list.begin(), list.begin() + std::ptrdiff_t(q.skip));
  return list;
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
  // depend on how the file is cut, never on the timing of the threads. The explorer, an
  // order and the count scan every chunk.
  const bool stopsEarly = main.limit && !scans_whole_file(main);
  std::size_t used = 0;
  std::uint64_t total = 0, found = 0, moves = 0;
  for (; used < chunks.size() && !(stopsEarly && total >= wanted_matches(main)); ++used) {
    total += chunks[used].first->matchCount;
    found += chunks[used].first->found;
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
  if (main.countAll) {
    out += ",\n    \"total matches\": ";
    number(found);
  }
  out += ",\n    \"moves/second\": ";
  number(moves * 1000 / time);
  out += ",\n    \"processing time (ms)\": ";
  number(time);
  out += ",\n    \"matches\":\n    [";
  bool first = true;
  for (const MatchingGame* g : listed_matches(chunks, used, main, listed)) {
    out += first ? "\n        { \"ofs\": " : ", \n        { \"ofs\": ";
    first = false;
    number(g->ofs);
    out += ", \"ply\": [";
    for (std::size_t i = 0; i < g->plies.size(); ++i) {
      if (i)
        out += ", ";
      number(g->plies[i]);
    }
    out += "]";
    if (main.listHeaders)
      out += ", \"headers\": " + headers_of(main, *g);
    if (main.sums && main.order != ORDER_FILE) {
      out += ", \"order key\": ";
      number(g->orderKey);
    }
    out += " }";
  }
  out += "\n    ]";
  if (main.nextMoves) {
    std::vector<const NextMoveTally*> tallies;
    for (const Data* d : threads)
      tallies.push_back(&d->nextMoveTally);
    const Index* index = main.index.get();
    NextMove position;
    out += ",\n    \"next moves\":\n    [";
    first = true;
    for (const NextMove& n : next_moves(tallies)) {
      out += first ? "\n        { \"move\": \"" : ", \n        { \"move\": \"";
      out += n.move;
      out += "\", ";
      append_tally(out, n.tally);
      append_figures(out, n.figures, date_text(index, n.figures.lastRecord), main.sums);
      out += " }";
      first = false;
      position.tally.add(n.tally);
      position.figures.add(n.figures);
    }
    out += "\n    ],\n    \"position\": { ";
    append_tally(out, position.tally);
    append_figures(out, position.figures, date_text(index, position.figures.lastRecord), main.sums);
    out += " }";
  }
  out += "\n}";
  return out;
}

}  // namespace Trovik
