// The game recorder and the "make" command: each game the scanner hands over is decoded
// against the board and, when it starts from the standard position and every word is a
// legal move, written as one record. A game's FEN tag is checked before the board is
// set from it, and games longer than the record buffer are rejected whole.
#include "database/make.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "database/progress.h"
#include "database/san.h"
#include "misc.h"

namespace Parser {

namespace {

// Turns the text of a PGN file into database records and matching index entries. make_command maps
// the file and opens the output, build_database runs the scanner over the text, and its sink hands
// the games to parse_game, which replays the moves on a board and writes a record only once the
// last one has decoded. A rejected game is reported and skipped, while a scanner error ends the
// command without installing a database. init must have run first, because the boards take their
// thread from RootPos.
const char* const StartPosition = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The FEN of a tag rebuilt for the board: "" when its placement is not a position the
// board can hold (8 ranks of 8 squares, one king per side, at most 16 pieces and 8 pawns
// per side, no pawn on the first or last rank). Castling letters are kept only where
// king and rook stand on their start squares.
std::string checked_fen(const std::string& text) {
  std::istringstream ss(text);
  std::string placement, side, castling, ep;
  int rule50 = 0, moveNumber = 1;
  ss >> placement >> side >> castling >> ep;
  // The two counters stand or fall together: if one is missing or out of range both get their
  // defaults, so "5" without a move number becomes "0 1".
  if (!(ss >> rule50 >> moveNumber) || rule50 < 0 || rule50 > 1000 || moveNumber < 1 ||
      moveNumber > 10000)
    rule50 = 0, moveNumber = 1;
  char board[64] = {};
  int rank = 7, file = 0, count[2] = {}, pawns[2] = {}, kings[2] = {};
  for (char c : placement) {
    if (c == '/') {
      // A rank must be full before the next begins, and a slash on rank 0 would open a ninth one.
      if (file != 8 || rank == 0)
        return "";
      --rank, file = 0;
    } else if (c >= '1' && c <= '8') {
      if ((file += c - '0') > 8)
        return "";
    } else {
      const char* p = std::strchr("PNBRQKpnbrqk", c);
      // strchr also finds the terminating zero of its string, so a zero character has to be
      // refused separately.
      if (c == '\0' || !p || file > 7)
        return "";
      // The first six letters of the list are White's, so an index of 6 or more means Black.
      const int color = p - "PNBRQKpnbrqk" >= 6;
      ++count[color];
      pawns[color] += c == 'P' || c == 'p';
      kings[color] += c == 'K' || c == 'k';
      if ((c == 'P' || c == 'p') && (rank == 0 || rank == 7))
        return "";
      // Squares count from a1 = 0 along the ranks, so e1 is 4, h1 is 7 and e8 is 60, the numbers
      // used for castling below.
      board[rank * 8 + file++] = c;
    }
  }
  if (rank != 0 || file != 8 || (side != "w" && side != "b"))
    return "";
  for (int c = 0; c < 2; ++c)
    if (kings[c] != 1 || pawns[c] > 8 || count[c] > 16)
      return "";
  // Rights are rebuilt in the order KQkq whatever the order in the tag. With "KQkq" but no rook on
  // h1, the result is "Qkq".
  std::string rights;
  auto keep = [&](char letter, int king, char k, int rook, char r) {
    if (castling.find(letter) != std::string::npos && board[king] == k && board[rook] == r)
      rights += letter;
  };
  keep('K', 4, 'K', 7, 'R');
  keep('Q', 4, 'K', 0, 'R');
  keep('k', 60, 'k', 63, 'r');
  keep('q', 60, 'k', 56, 'r');
  // An en passant field that is not a file letter followed by 3 or 6 becomes "-".
  const bool epOk = ep.size() == 2 && ep[0] >= 'a' && ep[0] <= 'h' && (ep[1] == '3' || ep[1] == '6');
  return placement + " " + side + " " + (rights.empty() ? "-" : rights) + " " +
         (epOk ? ep : "-") + " " + std::to_string(rule50) + " " + std::to_string(moveNumber);
}

// Reads a whole word as a decimal number from 0 to 2^63 - 1.
bool parse_offset(const std::string& text, std::int64_t& value) {
  // strtoll reports overflow only through errno and does not clear it on success, so an older
  // error would otherwise count against this number.
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  // The end pointer rejects text without digits and text with a rest, such as "12x".
  return errno == 0 && end != text.c_str() && *end == '\0' && value >= 0;
}

// True when both paths name the same existing file (also through links).
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // A path that does not exist yet fails stat and so counts as different, the usual case for a new
  // database.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Writes v big-endian into 8 bytes.
void put_big_endian(std::uint8_t* p, std::uint64_t v) {
  // Fills from the last byte backwards: 0x0102 puts 0x02 in p[7], 0x01 in p[6] and zeros before
  // them.
  for (int i = 7; i >= 0; --i, v >>= 8)
    p[i] = std::uint8_t(v & 0xFF);
}

// Scanner sink that records every game.
class Recorder : public GameSink {
 public:
  Recorder(RecordWriter& d, std::size_t& c, Trovik::IndexWriter* i, const char* b)
      : db(d), corrected(c), index(i), begin(b) {}
  void game(const GameText& g) override {
    // The index gets the game's byte position in the text itself, which does not depend on the
    // first offset given to the scanner.
    parse_game(g, db, corrected, index, std::uint64_t(g.text - begin));
  }

 private:
  RecordWriter& db;
  std::size_t& corrected;
  Trovik::IndexWriter* index;
  const char* begin;
};

// The file name without its folder.
std::string file_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void init() {
  // Static because RootPos keeps pointing at this state after init returns.
  static StateInfo st;
  init_scanner_tables();
  RootPos.set(StartPosition, false, &st, nullptr);
}

void parse_game(const GameText& g, RecordWriter& db, std::size_t& corrected,
                Trovik::IndexWriter* index, std::uint64_t pgnOffset) {
  // One state for the start and one per move. The array is shared by all calls, so two games must
  // not be parsed at the same time.
  static StateInfo states[MAX_GAME_MOVES + 1];
  std::size_t words = 0;
  // Each word ends with a zero byte, so counting zeros counts the moves before any is decoded.
  for (const char* w = g.words; w < g.wordsEnd; ++w)
    words += *w == '\0';
  if (g.fenTruncated) {
    std::cerr << "\nFEN tag too long, not stored: offset " << g.offset << "\n";
    return;
  }
  // This bound keeps both states and record within their arrays in the loop below.
  if (g.truncated || words > std::size_t(MAX_GAME_MOVES)) {
    std::cerr << "\nGame too long, not stored: offset " << g.offset << "\n";
    return;
  }
  Position pos;
  // A game with a FEN tag is still decoded, so its errors are reported, but it is not stored, even
  // when the tag gives the standard position.
  bool store = g.fen == g.fenEnd;
  if (store)
    pos.set(StartPosition, false, &states[0], RootPos.this_thread());
  else {
    const std::string fen = checked_fen(std::string(g.fen, g.fenEnd));
    bool sane = !fen.empty();
    if (sane) {
      pos.set(fen, false, &states[0], RootPos.this_thread());
      const Color us = pos.side_to_move();
      // The side to move must not be attacking the other king, since that king could then be
      // captured at once.
      sane = !(pos.attackers_to(pos.square(~us, KING)) & pos.pieces(us));
    }
    if (!sane) {
      std::cerr << "\nWrong FEN: " << std::string(g.fen, g.fenEnd) << "\n";
      return;
    }
  }
  std::uint8_t record[12 + 2 * MAX_GAME_MOVES];
  put_big_endian(record, g.offset);
  // Results other than 1, 2 and 3 are written as 4, "none".
  record[8] = std::uint8_t(g.result >= 1 && g.result <= 3 ? g.result : 4);
  record[9] = 0;
  std::size_t n = 0;
  start_game_budget(words);
  // Steps over the word and its terminating zero to the next word.
  for (const char* w = g.words; w < g.wordsEnd; w += std::strlen(w) + 1) {
    const Move m = pos.san_to_move(w, g.wordsEnd, corrected);
    // A null move is accepted only when the side to move is not in check. The game is followed to
    // its end but no longer stored.
    if (m == MOVE_NULL && !pos.checkers()) {
      pos.do_null_move(states[n + 1]);
      store = false;
    } else if (m == MOVE_NONE || m == MOVE_NULL) {
      std::cerr << "\nWrong move notation: " << (pos.side_to_move() == BLACK ? ".." : "") << w
                << "\n" << pos << "\n";
      // Nothing has been put in the database yet, so leaving here drops the whole game.
      return;
    } else
      pos.do_move(m, states[n + 1], pos.gives_check(m));
    // Low byte first: a code of 0x0A1B gives 0x1B and then 0x0A. Move n uses bytes 10 + 2n and 11
    // + 2n.
    record[10 + 2 * n] = std::uint8_t(m & 0xFF);
    record[11 + 2 * n] = std::uint8_t(m >> 8);
    ++n;
  }
  if (store) {
    // The zero word ends the record: after 2 moves it fills bytes 14 and 15, and the record is 16
    // bytes long.
    record[10 + 2 * n] = record[11 + 2 * n] = 0;
    db.put(record, 12 + 2 * n);
    // Added right after its record and from the same bytes, so index entries and records keep the
    // same order and number.
    if (index)
      index->add(Trovik::describe_game(g, pgnOffset, record, 12 + 2 * n));
  }
}

bool build_database(const char* begin, const char* end, std::uint64_t firstOffset,
                    RecordWriter& db, MakeStats& stats, std::string& error, bool showProgress,
                    Trovik::IndexWriter* index) {
  Recorder recorder(db, stats.corrected, index, begin);
  Progress progress(recorder, std::cerr, std::uint64_t(end - begin));
  GameSink& sink = showProgress ? static_cast<GameSink&>(progress) : recorder;
  ScanCounters counters;
  // Empty text counts as success without calling the scanner.
  const bool ok = begin == end || scan(begin, end, firstOffset, sink, counters, error);
  progress.finish();
  // Games and moves come from the scanner's counters, so they can exceed what was stored. The
  // corrected count was already updated through the recorder's reference.
  stats.games = counters.games;
  stats.moves = counters.moves;
  return ok;
}

std::string database_name(const std::string& pgnName) {
  const std::size_t slash = pgnName.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = pgnName.rfind('.');
  // A dot counts only after the first character of the file name: "a.b/game" becomes
  // "a.b/game.trovik", and "x/g.1.pgn" becomes "x/g.1.trovik".
  const bool cut = dot != std::string::npos && dot > nameStart;  // ".pgn" is a name, not a suffix
  return (cut ? pgnName.substr(0, dot) : pgnName) + ".trovik";
}

// elapsed is in milliseconds and must not be 0, as the rates divide by it. Bytes per millisecond
// over 1000 are megabytes per second: 5000000 bytes in 1000 ms give 5.
std::string statistics(const MakeStats& s, std::uint64_t pgnSize, std::int64_t elapsed,
                       const std::string& dbName, std::uint64_t dbSize) {
  std::ostringstream os;
  os << "{"
     << "\n    \"Games\": " << s.games << ","
     << "\n    \"Moves\": " << s.moves << ","
     << "\n    \"Incorrect moves\": " << s.corrected << ","
     << "\n    \"Games/second\": " << s.games * 1000 / elapsed << ","
     << "\n    \"Moves/second\": " << s.moves * 1000 / elapsed << ","
     << "\n    \"MBytes/second\": " << float(pgnSize) / float(elapsed) / 1000 << ","
     << "\n    \"DB file\": \"" << dbName << "\","
     << "\n    \"DB file size\": " << dbSize << ","
     << "\n    \"Processing time (ms)\": " << elapsed << "\n}";
  return os.str();
}

bool make_command(std::istream& args) {
  std::string pgnName, offsetText = "0";
  if (!(args >> pgnName)) {
    std::cerr << "Missing PGN file name..." << std::endl;
    return false;
  }
  void* base;
  std::uint64_t mapping;
  std::size_t size;
  // An empty string means the file is mapped; from here on every way out has to unmap it.
  const std::string mapError = mem_map(pgnName.c_str(), &base, &mapping, &size);
  if (!mapError.empty()) {
    std::cerr << mapError << std::endl;
    return false;
  }
  // Without a second word the extraction leaves the "0" in place, so the offset is optional.
  args >> offsetText;
  std::int64_t firstOffset;
  if (!parse_offset(offsetText, firstOffset)) {
    std::cerr << "Wrong first game offset: '" << offsetText << "'" << std::endl;
    mem_unmap(base, mapping);
    return false;
  }
  const std::string dbName = database_name(pgnName);
  // Checked before the output is opened, so the PGN file cannot be taken as its own database.
  if (same_file(pgnName, dbName)) {
    std::cerr << "Could not create " << dbName << ": it is the input file" << std::endl;
    mem_unmap(base, mapping);
    return false;
  }
  DatabaseFile db(dbName);
  if (!db.is_open()) {
    std::cerr << "Could not create " << dbName << std::endl;
    mem_unmap(base, mapping);
    return false;
  }
  std::cerr << "\nProcessing...";
  const TimePoint start = now();
  MakeStats stats;
  std::string error;
  const char* text = static_cast<const char*>(base);
  Trovik::IndexWriter index(file_name(pgnName), size);
  // Progress is shown only when standard error is a terminal, which keeps it out of redirected
  // logs.
  const bool ok = build_database(text, text + size, std::uint64_t(firstOffset), db, stats, error,
                                 isatty(STDERR_FILENO), &index);
  // The added millisecond keeps the divisor in statistics above zero for very short runs.
  const TimePoint elapsed = now() - start + 1;
  // The text is not read after this; the index holds its own copy of the strings it interned.
  mem_unmap(base, mapping);
  if (!ok) {
    std::cerr << error;
    db.discard();
    return false;
  }
  const std::uint64_t dbSize = db.size();
  const bool written = db.finish();
  // install is tried only after finish succeeds, and written remembers which of the two failed for
  // the message.
  if (!written || !db.install()) {
    std::cerr << (written ? "Could not create " : "Could not write ") << dbName << std::endl;
    db.discard();
    return false;
  }
  // Written once the database is in place. A failure here is only a warning: the index file is
  // removed so that no partial or older one stays beside the new database, and the command still
  // succeeds.
  if (!index.write(Trovik::index_name(dbName), error)) {
    std::cerr << "\nWarning: " << error << "; queries will scan every game" << std::endl;
    std::remove(Trovik::index_name(dbName).c_str());
  }
  std::cerr << "done" << std::endl;
  // The database has no file header, so a size of 0 means that no record was written.
  if (dbSize == 0)
    std::cerr << "No game stored" << std::endl;
  sync_cout << statistics(stats, size, elapsed, dbName, dbSize) << sync_endl;
  return true;
}

}  // namespace Parser
