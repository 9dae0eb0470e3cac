// The "trovik" command's steps before the scan: the file, the query, the index.
#include "database/commands/trovik.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "database/common/answer_out.h"
#include "database/common/db_file.h"
#include "database/scan/index_use.h"
#include "database/scan/kept_files.h"
#include "database/scan/scan.h"

namespace Trovik {

void print_warnings(const Warnings& warnings, bool oneShot) {
  for (const std::string& w : warnings)
    if (oneShot)
      std::cerr << "Warning: " << w << std::endl;
    else
      write_line("info string Warning: " + w);
}

namespace {

// In the command loop, a fault that a program may act on, as an answer line of JSON.
void write_fault(bool oneShot, const nlohmann::json& fault) {
  if (!oneShot)
    write_line("info string Fault: " + fault.dump());
}

}  // namespace

void write_foreign_index_fault(bool oneShot) { write_fault(oneShot, {{"fault", "foreign index"}}); }

bool compile_rest(std::istream& args, bool oneShot, Query& q) {
  args >> std::ws;  // so that a byte order mark opens the text
  const std::string text{std::istreambuf_iterator<char>(args), std::istreambuf_iterator<char>()};
  std::string error = "missing query";
  Warnings warnings;
  const bool compiled = !text.empty() && compile(text, q, error, &warnings);
  print_warnings(warnings, oneShot);
  if (!compiled)
    std::cerr << "Invalid query: " << error << std::endl;
  return compiled;
}

bool open_query(std::istream& args, bool oneShot, Query& q, std::string& file) {
  if (!read_file_name(args, file)) {
    std::cerr << "Missing database file name..." << std::endl;
    return false;
  }
  // The database stays mapped for the loop's next query, and to the end of a one-shot
  // command, whose process takes its mappings down for less than unmapping them costs
  // (kept_files.h).
  void* base;
  std::size_t size;
  const std::string mapError = map_kept(file, &base, &size, &q.freshMapping);
  if (!mapError.empty()) {
    std::cerr << mapError << std::endl;
    return false;
  }
  if (!compile_rest(args, oneShot, q))
    return false;
  q.baseAddress = static_cast<const std::uint16_t*>(base);
  q.dbSize = size / 2;
  return true;
}

bool prepare_query(std::istream& args, bool oneShot, std::size_t threads, PreparedQuery& p) {
  std::string file;
  Query& q = p.query;
  if (!open_query(args, oneShot, q, file))
    return false;
  p.threads = oneShot ? std::min(threads, chunk_count(q.dbSize, 1)) : threads;
  p.startTime = now();
  // The index lets the scan pass over games; without one every game is replayed.
  std::string warning, error;
  std::shared_ptr<const Index> index =
      open_index(file, q.baseAddress, q.dbSize, warning, p.threads, index_parts(q), true);
  if (!warning.empty())
    std::cerr << warning << std::endl;
  if (warning.find(FOREIGN_INDEX) != std::string::npos)
    write_foreign_index_fault(oneShot);
  std::string missing;
  if (!use_index(q, std::move(index), error, p.threads, &missing)) {
    if (!missing.empty())
      write_fault(oneShot, {{"fault", "missing tag"}, {"tag", missing}});
    std::cerr << "Invalid query: " << error << std::endl;
    return false;
  }
  return true;
}

}  // namespace Trovik
