// The "make" command: the file names, the checks before anything is written, the
// statistics.
#include "database/commands/make.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "clock.h"
#include "database/common/answer_out.h"
#include "database/common/json_text.h"
#include "database/common/mapped_file.h"
#include "database/index/database_blocks.h"
#include "database/index/index.h"
#include "database/index/writer.h"
#include "database/pgn/scanner.h"
#include "database/pgn/san.h"
#include "database/pgn/unpack.h"

namespace Trovik::Commands {

namespace {

// Reads a whole word as a decimal number from 0 to 2^63 - 1.
bool parse_offset(const std::string& text, std::int64_t& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == '\0' && value >= 0;
}

// Where the text's games lie in a bigger file: the first game's offset ("OFFSET"), or the
// base added to every game's offset ("--base OFFSET"), 0 when not given.
struct Offsets {
  std::int64_t first = 0, base = 0;
};

// Reads "[OFFSET]" or "[--base OFFSET]"; false with the message when it is not a number.
bool read_offset(std::istream& args, Offsets& value) {
  std::string text = "0";
  args >> text;
  const bool based = text == "--base";
  if (based && !(args >> text))
    text.clear();
  if (parse_offset(text, based ? value.base : value.first))
    return true;
  std::cerr << (based ? "Wrong offset base: '" : "Wrong first game offset: '") << text << "'"
            << std::endl;
  return false;
}

// For "make - NAME.pgn [OFFSET]" and "make FILE.pgn.gz [OFFSET]" (or another packing, or
// with --base OFFSET):
// writes the text of standard input or of the packed file to its PGN file and names that
// file in pgnName, after reading the offset. False, with the message, when that fails.
bool unpacked_first(std::istream& args, std::string& pgnName, Offsets& offsets, bool oneShot) {
  const std::string source = pgnName;
  if (source == "-") {
    if (!oneShot) {
      std::cerr << "make - reads the PGN text from standard input, which holds the commands "
                   "here: run it as a command of its own (veltrane make - NAME.pgn)"
                << std::endl;
      return false;
    }
    if (!Common::read_file_name(args, pgnName)) {
      std::cerr << "Missing PGN file name to write standard input to..." << std::endl;
      return false;
    }
    if (Pgn::packing_of(pgnName) != Pgn::Packing::NONE) {
      std::cerr << "Could not write " << pgnName << ": the text of standard input is written "
                << "as it comes, to a name without a packing's suffix" << std::endl;
      return false;
    }
  } else
    pgnName = Pgn::unpacked_name(source);
  if (!read_offset(args, offsets))
    return false;
  std::string error;
  if (!Pgn::unpack(source, Pgn::packing_of(source), pgnName, isatty(STDERR_FILENO), error)) {
    std::cerr << error << std::endl;
    return false;
  }
  return true;
}

// True when both paths name the same existing file (also through links).
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The file name without its folder.
std::string file_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Maps the finished database under its temporary name, before it is installed (the
// mapping holds the file through the rename); false when it cannot be read back.
bool map_finished(const Common::DatabaseFile& db, Common::MappedFile& records) {
  std::string reason;
  return db.size() == 0 ||
         (records.map(db.temporary_name().c_str(), reason) == Common::MappedFile::NONE &&
          records.size() == db.size());
}

// Confirms the copies among the games of the index in the finished database's records,
// counted in stats; false with the reason when the database could not be read back.
bool count_copies(Indexing::IndexWriter& index, const Common::MappedFile& records, bool mapped,
                  std::size_t threads, Pgn::MakeStats& stats, std::string& error) {
  if (!mapped) {
    error = "could not read the database back to find the copies of games";
    return false;
  }
  stats.duplicates = std::int64_t(
      index.confirm_copies(reinterpret_cast<const std::uint16_t*>(records.bytes()), threads));
  return true;
}

// Removes the file of the index's name, which would not fit the database: never a
// folder of that name (its index could not be written there).
void remove_index(const std::string& name) { ::unlink(name.c_str()); }

}  // namespace

void init() {
  static StateInfo st;
  Pgn::init_scanner_tables();
  Pgn::RootPos.set(StartFEN, false, &st, nullptr);
}

std::string database_name(const std::string& pgnName) {
  const std::size_t slash = pgnName.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = pgnName.rfind('.');
  const bool cut = dot != std::string::npos && dot > nameStart;  // ".pgn" is a name, not a suffix
  return (cut ? pgnName.substr(0, dot) : pgnName) + ".trovik";
}

std::string statistics(const Pgn::MakeStats& s, std::uint64_t pgnSize, std::int64_t elapsed,
                       const std::string& dbName, std::uint64_t dbSize) {
  std::string name;  // a file name may hold any byte: written as a JSON string
  Common::append_json_string(name, dbName);
  std::ostringstream os;
  os << "{"
     << "\n    \"Games\": " << s.games << ","
     << "\n    \"Moves\": " << s.moves << ","
     << "\n    \"Incorrect moves\": " << s.corrected << ","
     << "\n    \"Skipped games\": " << s.skipped << ","
     << "\n    \"Duplicates\": " << s.duplicates << ","
     << "\n    \"Games/second\": " << s.games * 1000 / elapsed << ","
     << "\n    \"Moves/second\": " << s.moves * 1000 / elapsed << ","
     << "\n    \"MBytes/second\": " << float(pgnSize) / float(elapsed) / 1000 << ","
     << "\n    \"DB file\": " << name << ","
     << "\n    \"DB file size\": " << dbSize << ","
     << "\n    \"Processing time (ms)\": " << elapsed << "\n}";
  return os.str();
}

bool make_command(std::istream& args, std::size_t threads, bool oneShot) {
  std::string pgnName;
  if (!Common::read_file_name(args, pgnName)) {
    std::cerr << "Missing PGN file name..." << std::endl;
    return false;
  }
  Offsets offsets;
  const bool unpacked = pgnName == "-" || Pgn::packing_of(pgnName) != Pgn::Packing::NONE;
  if (unpacked && !unpacked_first(args, pgnName, offsets, oneShot))
    return false;
  Common::MappedFile pgn;
  const std::string mapError = Common::map_file(pgnName.c_str(), pgn);
  if (!mapError.empty()) {
    std::cerr << mapError << std::endl;
    return false;
  }
  if (!unpacked && !read_offset(args, offsets))
    return false;
  const std::string dbName = database_name(pgnName);
  for (const std::string& target : {dbName, Indexing::index_name(dbName)})
    if (same_file(pgnName, target)) {
      std::cerr << "Could not create " << target << ": it is the input file" << std::endl;
      return false;
    }
  Common::DatabaseFile db(dbName);
  if (!db.is_open()) {
    std::cerr << "Could not create " << dbName << std::endl;
    return false;
  }
  std::cerr << "\nProcessing...";
  const TimePoint start = now();
  Pgn::MakeStats stats;
  std::string error;
  const char* text = reinterpret_cast<const char*>(pgn.bytes());
  const std::size_t size = pgn.size();
  auto index = std::make_unique<Indexing::IndexWriter>(file_name(pgnName), size);
  Pgn::ImportOptions options;
  options.threads = threads;
  options.showProgress = isatty(STDERR_FILENO);
  options.index = index.get();
  options.offsetBase = std::uint64_t(offsets.base);
  // The index knows the database by the checksums of its blocks, taken as it is written.
  Indexing::BlockHasher hashed(db);
  Pgn::build_database(text, text + size, std::uint64_t(offsets.first), hashed, stats, options);
  index->set_database_blocks(hashed.hashes());
  const TimePoint elapsed = now() - start + 1;
  const std::uint64_t dbSize = db.size();
  // The index confirms the copies it found by their keys in the finished database's
  // records, and is written and its memory given back while the database is installed
  // and the text unmapped (its tags were read with the games).
  const bool written = db.finish();
  Common::MappedFile records;
  const bool mapped = written && map_finished(db, records);
  const std::string indexName = Indexing::index_name(dbName);
  bool indexed = false;
  auto writeIndex = [&] {
    indexed = count_copies(*index, records, mapped, threads, stats, error) &&
              index->write(indexName, error);
    records.unmap();
    index.reset();
  };
  std::thread indexing;
  try {
    if (written)
      indexing = std::thread(writeIndex);
  } catch (const std::system_error&) {
    writeIndex();
  }
  const bool installed = written && db.install();
  pgn.unmap();
  if (indexing.joinable())
    indexing.join();
  if (!installed) {
    std::cerr << (written ? "Could not create " : "Could not write ") << dbName << std::endl;
    db.discard();
    // The index written for it would belong to no database; when it was not written,
    // the index was not touched, and an earlier database keeps its own.
    if (written)
      remove_index(indexName);
    return false;
  }
  if (!indexed) {
    std::cerr << "\nWarning: " << error << "; queries will scan every game" << std::endl;
    remove_index(indexName);
  }
  std::cerr << "done" << std::endl;
  if (dbSize == 0)
    std::cerr << "No game stored" << std::endl;
  Common::write_line(statistics(stats, size, elapsed, dbName, dbSize));
  return true;
}

}  // namespace Trovik::Commands
