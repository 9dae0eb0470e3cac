// Query results: totals over all chunks and the list of matches in file order.
#include "database/scan/results.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "database/index/index.h"
#include "database/common/json_text.h"
#include "database/scan/opening_names.h"
#include "database/scan/list_order.h"

namespace Trovik::Scan {

namespace {

// The tags of a match's game as a JSON object: all of them in the order the game has them
// (a name the game repeats: its first value), or those the query names in its order.
std::string headers_of(const Querying::Query& query, const MatchingGame& g) {
  std::string out = "{";
  const Indexing::Index* index = query.index.get();
  const std::size_t i = index ? index->game_at_or_after(g.record) : 0;
  if (index && (index->parts() & Indexing::INDEX_TAGS) && i < index->games() &&
      index->record(i) == g.record) {
    const auto tags = index->tags(i);
    std::vector<std::string_view> shown;
    auto add = [&](std::string_view name, std::string_view value) {
      if (std::find(shown.begin(), shown.end(), name) != shown.end())
        return;
      out += shown.empty() ? "" : ", ";
      shown.push_back(name);
      Common::append_json_string(out, name);
      out += ": ";
      Common::append_json_string(out, value);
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

using ChunkList = std::vector<std::pair<const ScannedChunk*, const ThreadRecord*>>;

// The first match in file order, listed or not, or null.
const MatchingGame* first_match(const ChunkList& chunks) {
  for (const auto& [chunk, thread] : chunks)
    if (chunk->found)
      return &chunk->first;
  return nullptr;
}

// The text of the Date tag of the game whose record is at `record`, as the game has it.
std::string_view date_text(const Indexing::Index* index, std::uint64_t record) {
  const std::size_t i = index ? index->game_at_or_after(record) : 0;
  if (!index || !(index->parts() & Indexing::INDEX_TAGS) || i >= index->games() ||
      index->record(i) != record)
    return "";
  for (const auto& [name, value] : index->tags(i))
    if (name == "Date")
      return value;
  return "";
}

// Sorts matches by their order keys, ties kept in the order given: a radix sort of 11 bits a
// pass, over keys below 2^32 (order_key) with UNKNOWN_KEY read as the largest known key + 1.
void sort_by_key(std::vector<const MatchingGame*>& list) {
  std::uint64_t most = 0;
  for (const MatchingGame* g : list)
    if (g->orderKey != UNKNOWN_KEY)
      most = std::max(most, g->orderKey);
  const auto key = [most](const MatchingGame* g) { return g->orderKey == UNKNOWN_KEY ? most + 1 : g->orderKey; };
  constexpr int BITS = 11;
  std::vector<const MatchingGame*> sorted(list.size());
  for (int shift = 0; (most + 1) >> shift; shift += BITS) {
    std::size_t place[(1 << BITS) + 1] = {};
    for (const MatchingGame* g : list)
      ++place[(key(g) >> shift & ((1 << BITS) - 1)) + 1];
    for (std::size_t d = 1; d <= 1 << BITS; ++d)
      place[d] += place[d - 1];
    for (const MatchingGame* g : list)
      sorted[place[key(g) >> shift & ((1 << BITS) - 1)]++] = g;
    list.swap(sorted);
  }
}

// The listed matches of the first `used` chunks, in the answer's order: after skip, at
// most `listed` of them (the number the totals give). The chunks of a limited ordered list
// are each in order (scan.cpp): they are merged, the chunk of the next match on top of a
// heap, so that a short list of many matches costs a few steps per listed one; without a
// limit, the whole list in file order is sorted by key.
std::vector<const MatchingGame*> listed_matches(const ChunkList& chunks, std::size_t used,
                                                const Querying::Query& q, std::uint64_t listed) {
  std::vector<const MatchingGame*> list;
  const std::uint64_t end = q.skip + listed;  // at most the matches kept
  if (!listed)
    return list;
  list.reserve(std::size_t(std::min<std::uint64_t>(end, 1 << 20)));
  using Run = std::pair<const MatchingGame*, const MatchingGame*>;  // the rest of a chunk
  std::vector<Run> runs;
  for (std::size_t k = 0; k < used; ++k)
    if (chunks[k].first->matchCount) {
      const MatchingGame* first = &chunks[k].second->matches[chunks[k].first->firstMatch];
      runs.emplace_back(first, first + chunks[k].first->matchCount);
    }
  if (q.order == Querying::ORDER_FILE || !q.limit) {
    for (std::size_t k = 0;
         k < runs.size() && (list.size() < end || q.order != Querying::ORDER_FILE); ++k)
      for (const MatchingGame* g = runs[k].first; g != runs[k].second; ++g)
        list.push_back(g);
    if (q.order != Querying::ORDER_FILE)
      sort_by_key(list);
    list.resize(std::size_t(end));
  } else {
    const auto later = [](const Run& a, const Run& b) { return listed_before(*b.first, *a.first); };
    std::make_heap(runs.begin(), runs.end(), later);
    while (list.size() < end && !runs.empty()) {
      std::pop_heap(runs.begin(), runs.end(), later);
      list.push_back(runs.back().first++);
      if (runs.back().first == runs.back().second)
        runs.pop_back();
      else
        std::push_heap(runs.begin(), runs.end(), later);
    }
  }
  list.erase(list.begin(), list.begin() + std::ptrdiff_t(q.skip));
  return list;
}

}  // namespace

std::string result_document(const std::vector<const ThreadRecord*>& threads, std::int64_t elapsed) {
  const Querying::Query& main = *threads[0]->query;
  // The chunks every thread scanned, in file order, with the thread holding their matches.
  std::vector<std::pair<const ScannedChunk*, const ThreadRecord*>> chunks;
  for (const ThreadRecord* d : threads)
    for (const ScannedChunk& p : d->chunks)
      chunks.emplace_back(&p, d);
  std::sort(chunks.begin(), chunks.end(),
            [](const auto& a, const auto& b) { return a.first->index < b.first->index; });
  // With a limit, the chunks after the one that completes skip + limit matches are left
  // out (a thread may have taken one before the earlier chunks were done), so the totals
  // depend on how the file is cut, never on the timing of the threads. The explorer, an
  // order and the count scan every chunk.
  const bool stopsEarly = main.limit && !Querying::scans_whole_file(main);
  std::size_t used = 0;
  std::uint64_t total = 0, found = 0, moves = 0;
  for (; used < chunks.size() && !(stopsEarly && total >= Querying::wanted_matches(main)); ++used) {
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
  const std::vector<const MatchingGame*> list = listed_matches(chunks, used, main, listed);
  for (std::size_t k = 0; k < list.size(); ++k) {
    // An ordered list reads its matches out of memory order: each is asked for ahead, its
    // plies once the match itself has come.
    if (k + 32 < list.size())
      __builtin_prefetch(list[k + 32]);
    if (k + 16 < list.size())
      __builtin_prefetch(list[k + 16]->plies.data());
    const MatchingGame* g = list[k];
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
    if (main.listHeaders) {
      out += ", \"headers\": " + headers_of(main, *g);
      append_game_opening(out, main.index.get(), g->record);
    }
    if (main.sums && main.order != Querying::ORDER_FILE) {
      out += ", \"order key\": ";
      number(g->orderKey);
    }
    out += " }";
  }
  out += "\n    ]";
  if (main.nextMoves) {
    std::vector<const NextMoveTally*> tallies;
    for (const ThreadRecord* d : threads)
      tallies.push_back(&d->nextMoveTally);
    const Indexing::Index* index = main.index.get();
    NextMove position;
    out += ",\n    \"next moves\":\n    [";
    first = true;
    for (const NextMove& n : next_moves(tallies)) {
      out += first ? "\n        { \"move\": \"" : ", \n        { \"move\": \"";
      out += n.move;
      out += "\", ";
      append_tally(out, n.tally);
      append_figures(out, n.figures, date_text(index, n.figures.lastRecord), main.sums);
      if (const Pgn::NamedOpening* o = Pgn::NamedOpenings::get().opening(n.opening)) {
        out += ", \"opening\": ";
        Pgn::append_opening_json(out, *o);
      }
      out += " }";
      first = false;
      position.tally.add(n.tally);
      position.figures.add(n.figures);
    }
    out += "\n    ],\n    \"position\": { ";
    append_tally(out, position.tally);
    append_figures(out, position.figures, date_text(index, position.figures.lastRecord), main.sums);
    out += " }";
    out += ",\n    \"opening\": ";
    append_opening_or_null(out, query_opening(main, first_match(chunks)));
  }
  out += "\n}";
  return out;
}

}  // namespace Trovik::Scan
