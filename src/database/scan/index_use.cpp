// A query's use of the game index.
#include "database/scan/index_use.h"

#include "database/pgn/named_openings.h"
#include "database/query/header_filter.h"
#include "database/scan/kept_files.h"

namespace Trovik {

std::shared_ptr<const Index> find_index(const std::string& path, const std::uint16_t* words,
                                        std::uint64_t count, std::string& why,
                                        std::size_t threads, unsigned parts, bool keep) {
  if (keep)
    return kept_index(path, words, count, why, threads, parts);
  auto index = std::make_shared<Index>();
  if (index->open(path, words, count, why, threads, parts))
    return index;
  return nullptr;
}

std::shared_ptr<const Index> open_index(const std::string& path, const std::uint16_t* words,
                                        std::uint64_t count, std::string& warning,
                                        std::size_t threads, unsigned parts, bool keep) {
  warning.clear();
  if (!count)
    return nullptr;
  std::string why;
  std::shared_ptr<const Index> index = find_index(path, words, count, why, threads, parts, keep);
  if (!index)
    warning = "Warning: " + why + "; every game is replayed";
  return index;
}

std::string changed_database_warning(const Index& index) {
  return "Warning: the index file " + index.path() + " " + FOREIGN_INDEX + "; every game is replayed";
}

unsigned index_parts(const Query& q) {
  // "headers" shows the tags; header conditions read the header records; the facts are
  // read unless header conditions alone make the query (no condition on the game's course).
  const bool headersOnly = q.headers && q.conditions.size() == 1 &&
                           q.conditions[0].rules == std::vector<int>{RULE_MATCH};
  // The explorer's figures read the ratings and dates of the header records, and the text
  // of a date from the tags; an order reads the header records.
  return (q.listHeaders || q.nextMoves ? INDEX_HEADERS | INDEX_TAGS : 0u) |
         (q.headers || q.order != ORDER_FILE ? INDEX_HEADERS : 0u) | (headersOnly ? 0u : INDEX_FACTS) |
         (q.distinct ? INDEX_COPIES : 0u);
}

namespace {

// "distinct" is decided from the index's copies: false with the reason without them.
bool distinct_fits(const Query& q, const Index* index, std::string& error) {
  if (!q.distinct || (!index && !q.dbSize) || (index && (index->parts() & INDEX_COPIES)))
    return true;
  error = index ? "\"distinct\" needs the index's copies" : "\"distinct\" needs the index file; run make again";
  return false;
}

// The first name of q's "headers" list that no game of the index has; empty when there is
// none or no index.
std::string missing_tag(const Query& q, const Index* index) {
  for (const std::string& name : q.headerNames)
    if (index && !index->has_tag_name(name))
      return name;
  return "";
}

}  // namespace

bool use_index(Query& q, std::shared_ptr<const Index> index, std::string& error,
               std::size_t threads, std::string* missingTag) {
  if (q.headers && !index && q.dbSize) {
    error = "header conditions need the index file; run make again";
    return false;
  }
  // "headers" shows tags from the index (an empty database has no game to show).
  if (q.listHeaders && !index && q.dbSize) {
    error = "\"headers\" needs the index file; run make again";
    return false;
  }
  if (q.order != ORDER_FILE && !index && q.dbSize) {
    error = "\"order\" needs the index file; run make again";
    return false;
  }
  if (!distinct_fits(q, index.get(), error))
    return false;
  const std::string missing = missing_tag(q, index.get());
  if (!missing.empty()) {
    error = "\"headers\" names a tag that no game of the database has: \"" + missing + "\"";
    if (missingTag)
      *missingTag = missing;
    return false;
  }
  q.index = std::move(index);
  // The answer names openings: the names are ready before the scan, so that no thread of
  // it waits for them.
  if (q.nextMoves || q.listHeaders)
    NamedOpenings::get();
  if (q.headers && q.index && (q.index->parts() & INDEX_HEADERS))
    q.headers->resolve(*q.index, threads);
  else if (q.headers && q.index) {
    error = "header conditions need the index's header records";
    return false;
  }
  return true;
}

}  // namespace Trovik
