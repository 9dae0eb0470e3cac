// Database scan: chunk boundaries, the replay of each record and the rule programs.
// The boundary rule: a record begins at word 0 or right after the 0 word that ends the
// previous one; the record after one beginning at r begins after the first 0 word at or
// after r + 5. The first record at or after a cut s is therefore the record after the
// first 0 at or after s - 1, or after the first 0 at or after one of s .. s + 4. The
// chains of these candidates meet within a few records, and the meeting point lies on
// the true chain: it is the boundary where one chunk of the file ends and the next one
// begins. No guess about the offset words is made.
#include "database/scan/scan.h"

#include <algorithm>

#include "board/movegen.h"
#include "board/position.h"
#include "database/query/game_filter.h"
#include "database/query/header_filter.h"
#include "database/format/record.h"
#include "database/format/record_board.h"
#include "database/common/work_pool.h"
#include "database/scan/list_order.h"

namespace Trovik::Scan {

namespace {

// The index of the first 0 word at or after x, or size.
std::uint64_t zero_from(const std::uint16_t* w, std::uint64_t size, std::uint64_t x) {
  for (; x < size; ++x)
    if (w[x] == 0)
      return x;
  return size;
}

// The word after the first 0 word at or after x, or size.
std::uint64_t after_zero(const std::uint16_t* w, std::uint64_t size, std::uint64_t x) {
  const std::uint64_t z = zero_from(w, size, x);
  return z < size ? z + 1 : size;
}

// The start of the record after the one beginning at r (size when r is the last one).
std::uint64_t next_record(const std::uint16_t* w, std::uint64_t size, std::uint64_t r) {
  return r + Format::RECORD_HEADER_WORDS >= size
             ? size
             : after_zero(w, size, r + Format::RECORD_HEADER_WORDS);
}

// Walks the candidate starts of the cut s until their chains meet; returns true with the
// meeting point (a record start on the true chain) in `met`.
// Chains of a database meet within a few records; the walk gives up after a fixed number
// of steps, so bytes whose chains never meet (all zero words, say) cost little.
bool chains_meet(const std::uint16_t* w, std::uint64_t size, std::uint64_t s, std::uint64_t& met) {
  std::uint64_t c[6];
  int n = 0;
  c[n++] = after_zero(w, size, s - 1);
  for (std::uint64_t x = std::max<std::uint64_t>(s, 5); x <= s + 4; ++x)
    c[n++] = x >= size ? size : after_zero(w, size, x);
  std::sort(c, c + n);
  n = int(std::unique(c, c + n) - c);
  for (int steps = 0; n > 1 && steps < 4096; ++steps) {
    // Advance the lowest chain and keep the list sorted and free of repeats.
    std::uint64_t v = next_record(w, size, c[0]);
    int i = 1;
    while (i < n && c[i] < v)
      c[i - 1] = c[i], ++i;
    if (i < n && c[i] == v) {
      std::copy(c + i, c + n, c + i - 1);
      --n;
    } else
      c[i - 1] = v;
  }
  met = c[0];
  return n == 1;
}

// What a condition's rule program says of a ply.
enum Verdict { FAILED, GIVE_UP, NEXT, MATCHED };

// A condition's material keys as an open-addressed table, so that a position costs one
// or two probes however many codes the condition lists. Free slots hold the first key
// (which needs no slot of its own): a probe that reaches one has found that key or proven
// the key absent.
class KeySet {
 public:
  explicit KeySet(const std::vector<std::uint64_t>& keys) {
    if (keys.empty())
      return;
    std::size_t size = 4;
    while (size < 2 * keys.size())
      size *= 2;
    mask = size - 1;
    free = keys[0];
    slots.assign(size, free);
    for (std::uint64_t k : keys) {
      std::size_t i = slot(k);
      while (slots[i] != free && slots[i] != k)
        i = (i + 1) & mask;
      slots[i] = k;
    }
  }
  bool contains(std::uint64_t key) const {
    if (slots.empty())
      return false;
    for (std::size_t i = slot(key);; i = (i + 1) & mask) {
      if (slots[i] == key)
        return true;
      if (slots[i] == free)
        return false;
    }
  }

 private:
  // Material keys are sums of random keys: any of their bits will do.
  std::size_t slot(std::uint64_t k) const { return std::size_t(k >> 32) & mask; }
  std::vector<std::uint64_t> slots;
  std::size_t mask = 0;
  std::uint64_t free = 0;
};

// True when the board is the whole position e: its en-passant square counts only where a
// pawn of the side to move can capture there, as in the position's key.
bool is_position(const Querying::ExactPosition& e, const Format::RecordBoard& b) {
  if (b.byType[ALL_PIECES] != e.byType[ALL_PIECES] || b.byColor[WHITE] != e.byColor[WHITE] ||
      b.sideToMove != e.sideToMove || b.castlingRights != e.castlingRights)
    return false;
  for (PieceType pt = PAWN; pt <= KING; ++pt)
    if (b.byType[pt] != e.byType[pt])
      return false;
  const Color us = b.sideToMove;
  const bool capture = b.epSquare != SQ_NONE &&
                       (StepAttacksBB[make_piece(~us, PAWN)][b.epSquare] & b.byColor[us] & b.byType[PAWN]);
  return (capture ? int(b.epSquare) : int(SQ_NONE)) == e.epSquare;
}

// The scan state of one thread.
class Scanner {
 public:
  explicit Scanner(ThreadRecord& d) : data(d), query(*d.query) {
    plies.reserve(128);
    for (const Querying::Condition& c : query.conditions)
      materials.emplace_back(c.materialKeys);
    materialOnly = query.conditions.size() == 1 && !query.nextMoves &&
                   query.conditions[0].rules ==
                       std::vector<int>{Querying::RULE_MATERIAL, Querying::RULE_MATCH};
    headersOnly = query.headers && query.conditions.size() == 1 && !query.nextMoves &&
                  query.conditions[0].rules == std::vector<int>{Querying::RULE_MATCH};
    board.reset();
    startMaterial = board.materialKey;
  }
  // Scans chunk `index`, the records that begin in [begin, end).
  void scan_chunk(std::size_t index, std::uint64_t begin, std::uint64_t end);
  // The caller's stop flag and pause (Chunks::plan), looked at between games too, so that
  // a chunk of slow games neither outlives its answer nor holds a core it should give up.
  void watch(const std::atomic<bool>* stop, const std::function<void()>* pause) {
    stopFlag = stop;
    pauseFn = pause;
  }

 private:
  // Every few games replayed: pauses where asked; true once the scan is to stop.
  bool interrupted() {
    if (++sinceLook < LookEvery)
      return false;
    sinceLook = 0;
    if (pauseFn && *pauseFn)
      (*pauseFn)();
    return stopFlag && *stopFlag;
  }

  // Replays the record at r with n moves; returns true when the chunk must stop.
  bool scan_record(std::uint64_t r, std::uint64_t n, std::uint64_t start, std::uint64_t stop,
                   std::uint64_t& played);
  void scan_indexed(ScannedChunk& chunk, std::uint64_t begin, std::uint64_t end);
  // Lists the game of the record at r as matching at `plies` (which it empties); true when
  // the chunk must stop.
  bool add_match(std::uint64_t r, Move m, Format::GameResult result);
  std::int64_t first_material_ply(const Indexing::GameFacts& f) const;
  Verdict run(std::size_t condition, Move m, Format::GameResult result);
  bool move_fits(const Querying::Condition& c, Move m) const;
  bool final_state(int resultType);

  static constexpr unsigned LookEvery = 16;
  ThreadRecord& data;
  const Querying::Query& query;
  const std::atomic<bool>* stopFlag = nullptr;
  const std::function<void()>* pauseFn = nullptr;
  unsigned sinceLook = 0;
  std::size_t chunkFirst = 0;  // the current chunk's first match in data.matches
  std::uint64_t chunkFound = 0;  // the current chunk's matches, listed or not
  MatchingGame chunkFirstGame;    // its first match, for ScannedChunk::first
  // The header record of the game being scanned, when the explorer's figures or the order
  // read it (with the index), else null.
  const Indexing::GameHeader* header = nullptr;
  Format::RecordBoard board;
  std::vector<std::uint64_t> plies;
  std::vector<KeySet> materials;  // per condition
  bool materialOnly = false;      // the query is one condition of material codes alone
  bool headersOnly = false;       // the query is header conditions alone, without the explorer
  Key startMaterial = 0;          // the material key of the start position
  Position scratch;
  StateInfo scratchState;
  const std::uint16_t* gameMoves = nullptr;  // the moves of the game being replayed
  std::uint64_t boardPly = 0;                // the ply whose position is on the board
};

// True when the move fits one of the condition's move patterns.
bool Scanner::move_fits(const Querying::Condition& c, Move m) const {
  const Square from = from_sq(m), to = to_sq(m);
  if (!(c.moveSquares & SquareBB[to]))
    return false;
  const Piece pc = board.board[from];
  const bool castling = type_of(m) == CASTLING;
  for (const Querying::MovePattern& p : c.moves)
    if (p.piece == pc && p.to == to && p.castling == castling &&
        (p.fromHint == 0 ||
         (p.fromHint <= 8 ? p.fromHint == file_of(from) + 1 : p.fromHint == rank_of(from) + 9)))
      return true;
  return false;
}

// True when the final position is mate (resultType 1) or stalemate (2).
bool Scanner::final_state(int resultType) {
  if (!board.has_kings() || board.in_check() != (resultType == 1))
    return false;
  scratch.set(board.board, board.sideToMove, board.castlingRights, board.epSquare, &scratchState);
  return MoveList<LEGAL>(scratch).size() == 0;
}

// Runs a condition's rule program at the current position, m being the move played from it.
Verdict Scanner::run(std::size_t condition, Move m, Format::GameResult result) {
  const Querying::Condition& c = query.conditions[condition];
  const Square from = from_sq(m), to = to_sq(m);
  for (int rule : c.rules) {
    switch (rule) {
      case Querying::RULE_PASS: break;
      case Querying::RULE_RESULT:
        if (std::find(c.results.begin(), c.results.end(), result) == c.results.end())
          return GIVE_UP;
        break;
      case Querying::RULE_RESULT_TYPE:
        if (m != MOVE_NONE || !final_state(c.resultType))
          return FAILED;
        break;
      case Querying::RULE_SUB_FEN: {
        bool found = false;
        for (const Querying::SubFen& s : c.subFens) {
          found = (s.white & ~board.byColor[WHITE]) == 0 && (s.black & ~board.byColor[BLACK]) == 0;
          for (std::size_t i = 0; found && i < s.pieces.size(); ++i)
            found = (s.pieces[i].second & ~board.byType[s.pieces[i].first]) == 0;
          if (found)
            break;
        }
        if (!found)
          return FAILED;
        break;
      }
      case Querying::RULE_MATERIAL:
        if (!materials[condition].contains(board.materialKey))
          return FAILED;
        break;
      case Querying::RULE_IMBALANCE: {
        const std::pair<int, int> imbalance(
            board.nonPawnMaterial[WHITE] - board.nonPawnMaterial[BLACK],
            board.count[W_PAWN] - board.count[B_PAWN]);
        if (std::find(c.imbalances.begin(), c.imbalances.end(), imbalance) == c.imbalances.end())
          return FAILED;
        break;
      }
      case Querying::RULE_MOVE:
        if (m == MOVE_NONE || !move_fits(c, m))
          return FAILED;
        break;
      case Querying::RULE_QUIET:
        if (m == MOVE_NONE || type_of(m) == ENPASSANT ||
            (type_of(m) != CASTLING && board.board[to] != NO_PIECE))
          return FAILED;
        break;
      case Querying::RULE_CAPTURED: {
        if (m == MOVE_NONE || type_of(m) == CASTLING)
          return FAILED;
        const PieceType captured =
            type_of(m) == ENPASSANT ? PAWN : type_of(board.board[to]);
        if ((type_of(m) != ENPASSANT && board.board[to] == NO_PIECE) ||
            !(c.capturedTypes & (std::uint64_t(1) << captured)))
          return FAILED;
        break;
      }
      case Querying::RULE_MOVED:
        if (m == MOVE_NONE || !(c.movedTypes & (std::uint64_t(1) << type_of(board.board[from]))))
          return FAILED;
        break;
      case Querying::RULE_WHITE_TO_MOVE:
        if (board.sideToMove != WHITE)
          return FAILED;
        break;
      case Querying::RULE_BLACK_TO_MOVE:
        if (board.sideToMove != BLACK)
          return FAILED;
        break;
      case Querying::RULE_EXACT:
        if (!is_position(c.exact, board))
          return FAILED;
        break;
      case Querying::RULE_LINE:
        // Only the ply after the line can match: before it the game goes on, after it or
        // with other first moves the game is given up.
        if (boardPly < c.line.size())
          return FAILED;
        if (boardPly > c.line.size() || !std::equal(c.line.begin(), c.line.end(), gameMoves))
          return GIVE_UP;
        break;
      case Querying::RULE_NEXT_CONDITION: return NEXT;
      case Querying::RULE_MATCH: return MATCHED;
      default: return FAILED;
    }
  }
  return FAILED;
}

// Replays one record with n moves and runs the conditions at each ply from `start` (before
// which the first condition cannot hold) up to the ply `stop` (from which on no match can
// be completed), adding the moves played to `played`; true when the limit is reached.
bool Scanner::scan_record(std::uint64_t r, std::uint64_t n, std::uint64_t start,
                          std::uint64_t stop, std::uint64_t& played) {
  const std::uint16_t* w = query.baseAddress + r;
  const std::uint16_t* moves = Format::record_first_move(w);
  const Format::GameResult result = Format::record_result(w);
  const Querying::Condition* conditions = query.conditions.data();
  const std::size_t last = query.conditions.size() - 1;
  std::size_t cursor = 0, streakStart = 0;
  plies.clear();
  board.reset();
  const std::uint64_t first = std::min(start, std::min(n, stop));
  for (std::uint64_t p = 0; p < first; ++p)
    board.play(Move(moves[p]));
  played += first;
  gameMoves = moves;
  for (std::uint64_t p = first; p < stop; ++p) {
    const Move m = p < n ? Move(moves[p]) : MOVE_NONE;
    boardPly = p;
    // A streak's conditions must match at consecutive plies; a gap restarts the sequence.
    if (conditions[cursor].streakId && plies.size() > streakStart && plies.back() != p - 1) {
      cursor = streakStart = 0;
      plies.clear();
    }
    const Verdict o = run(cursor, m, result);
    if (o == GIVE_UP)
      break;
    if (o == MATCHED || (o == NEXT && cursor == last)) {
      plies.push_back(p);
      return add_match(r, m, result);
    }
    if (o == NEXT) {
      plies.push_back(p);
      const int id = conditions[cursor++].streakId;
      if (conditions[cursor].streakId && conditions[cursor].streakId != id)
        streakStart = plies.size();
    }
    if (p >= n)
      break;
    board.play(m);
    ++played;
  }
  return false;
}

bool Scanner::add_match(std::uint64_t r, Move m, Format::GameResult result) {
  // The explorer counts every match; the list keeps those that skip and limit reach.
  if (query.nextMoves) {
    GameFigures figures;
    if (header)
      figures = {header->whiteElo, header->blackElo, header->date, r};
    tally_next_move(data.nextMoveTally, board, m, result, r, header ? &figures : nullptr);
  }
  if (!chunkFound++ && query.nextMoves && query.exactLine.empty()) {
    chunkFirstGame.record = r;
    chunkFirstGame.plies = plies;
  }
  const std::uint64_t goal = Querying::wanted_matches(query);
  const std::size_t kept = data.matches.size() - chunkFirst;
  const bool ordered = query.order != Querying::ORDER_FILE;
  const std::uint64_t key = !ordered ? 0 : header ? order_key(query.order, *header) : UNKNOWN_KEY;
  auto fill = [&](MatchingGame& game) {
    game.ofs = Format::record_offset(query.baseAddress + r);
    game.record = r;
    game.plies = plies;  // into the place's own storage when it is reused
    game.orderKey = key;
  };
  const auto first = [this] { return data.matches.begin() + std::ptrdiff_t(chunkFirst); };
  const auto before = [](const MatchingGame& a, const MatchingGame& b) { return listed_before(a, b); };
  if (!goal || kept < goal) {
    fill(data.matches.emplace_back());
    // A full chunk of an ordered list is a heap whose first match is its last in order.
    if (ordered && goal && kept + 1 == goal)
      std::make_heap(first(), data.matches.end(), before);
  } else if (ordered && listed_before(key, r, *first())) {
    std::pop_heap(first(), data.matches.end(), before);
    fill(data.matches.back());
    std::push_heap(first(), data.matches.end(), before);
  }
  plies.clear();
  return !Querying::scans_whole_file(query) && goal && data.matches.size() - chunkFirst >= goal;
}

// The first ply at which the material of a game without a promotion and shorter than
// LATE_PLY plies is one of the codes of the query's condition, or -1: its pieces only
// fall, at the plies the facts give for each kind (a drop of LATE_PLY never came), so the
// material at every ply is known without replaying the game.
std::int64_t Scanner::first_material_ply(const Indexing::GameFacts& f) const {
  std::uint8_t ply[30], kind[30];
  int n = 0;
  for (int k = 0; k < 10; ++k)
    for (int j = 0; j < Indexing::KindCount[k % 5]; ++j) {
      const std::uint8_t d = f.drops[Indexing::KindSlot[k % 5] + 15 * (k / 5) + j];
      if (d == Indexing::LATE_PLY)
        break;
      int i = n++;  // kept in ply order
      for (; i > 0 && ply[i - 1] > d; --i)
        ply[i] = ply[i - 1], kind[i] = kind[i - 1];
      ply[i] = d, kind[i] = std::uint8_t(k);
    }
  int count[10];
  for (int k = 0; k < 10; ++k)
    count[k] = Indexing::KindCount[k % 5];
  Key key = startMaterial;
  const KeySet& codes = materials[0];
  if (codes.contains(key))
    return 0;
  for (int i = 0; i < n;) {
    const std::uint8_t p = ply[i];
    for (; i < n && ply[i] == p; ++i) {
      const int k = kind[i];
      key ^= Zobrist::psq[make_piece(Color(k / 5), PieceType(PAWN + k % 5))][--count[k]];
    }
    if (codes.contains(key))
      return p;
  }
  return -1;
}

// Scans the games of the index whose records begin in [begin, end): those whose header
// or facts rule out the query are passed over, the others replayed as far as a match
// can still be completed; "moves" counts the moves replayed.
void Scanner::scan_indexed(ScannedChunk& chunk, std::uint64_t begin, std::uint64_t end) {
  const Indexing::Index& index = *query.index;
  const std::uint64_t size = query.dbSize;
  // Without the facts (a query of header conditions alone) every game that passes its
  // header matches at ply 0. Such a query reads the header records only, also from an
  // index that has the facts: they cannot rule out a match at ply 0.
  const bool withFacts = (index.parts() & Indexing::INDEX_FACTS) && !headersOnly;
  const bool readsHeader = (query.nextMoves || query.order != Querying::ORDER_FILE) &&
                           (index.parts() & Indexing::INDEX_HEADERS);
  std::uint64_t start = 0, stop = ~std::uint64_t(0);
  // The index speaks for the chunk's records only where the database's blocks under them
  // (to the end of its last record) are the ones it knows; else the answer is not to be
  // had from it, and the chunk is left for a scan without it.
  const std::size_t first = index.game_at_or_after(begin), after = index.game_at_or_after(end);
  const std::uint64_t through = after < index.games() ? index.record(after) : size;
  if (!index.database_fits(begin, through)) {
    data.indexMismatch = true;
    return;
  }
  for (std::size_t g = first; g < index.games(); ++g) {
    const std::uint64_t r = withFacts ? index.facts(g).record : index.header(g).record;
    if (r >= end)
      break;
    if (query.distinct && index.is_copy(g))
      continue;  // it counts as its first copy
    if ((query.headers && (!query.headers->passes(index.header(g)) ||
                          !query.headers->openings.passes(index.opening(g)))) ||
        (withFacts && !Querying::game_can_match(query.conditions, index.facts(g), start, stop)))
      continue;
    header = readsHeader ? &index.header(g) : nullptr;
    // Its header record lies far from the last one read: it is asked for now, to be in
    // the caches once the replay finds the match.
    if (header)
      __builtin_prefetch(header);
    // Every game that passes matches at its start: nothing to replay, nor its end to find.
    if (headersOnly) {
      plies.assign(1, 0);
      if (add_match(r, MOVE_NONE, Format::NO_RESULT))
        break;
      continue;
    }
    // Material codes alone are decided from the facts where they tell the material.
    if (withFacts && materialOnly && !index.facts(g).promoted &&
        index.facts(g).plies < Indexing::LATE_PLY) {
      const std::int64_t p = first_material_ply(index.facts(g));
      if (p < 0)
        continue;
      plies.assign(1, std::uint64_t(p));
      if (add_match(r, MOVE_NONE, Format::NO_RESULT))
        break;
      continue;
    }
    // The record's end as the index gives it, or where its 0 word is.
    std::uint64_t z = withFacts ? r + Format::RECORD_HEADER_WORDS + index.facts(g).plies : size;
    if (z >= size || query.baseAddress[z] != 0)
      z = zero_from(query.baseAddress, size, r + Format::RECORD_HEADER_WORDS);
    if (z >= size || interrupted())
      break;
    if (scan_record(r, z - (r + Format::RECORD_HEADER_WORDS), start, stop, chunk.moves))
      break;
  }
}

void Scanner::scan_chunk(std::size_t index, std::uint64_t begin, std::uint64_t end) {
  const std::uint16_t* w = query.baseAddress;
  const std::uint64_t size = query.dbSize;
  ScannedChunk chunk;
  chunk.index = index;
  chunk.firstMatch = chunkFirst = data.matches.size();
  chunkFound = 0;
  chunkFirstGame = MatchingGame();
  header = nullptr;
  if (query.index)
    scan_indexed(chunk, begin, end);
  else
    for (std::uint64_t r = begin; r < end && r + Format::RECORD_HEADER_WORDS < size;) {
      const std::uint64_t z = zero_from(w, size, r + Format::RECORD_HEADER_WORDS);
      if (z >= size)
        break;  // a record cut off by the end of the file
      if (interrupted())
        break;
      const std::uint64_t n = z - (r + Format::RECORD_HEADER_WORDS), all = ~std::uint64_t(0);
      std::uint64_t played = 0;
      chunk.moves += n;
      if (scan_record(r, n, 0, all, played))
        break;
      r = z + 1;
    }
  chunk.matchCount = data.matches.size() - chunk.firstMatch;
  chunk.found = chunkFound;
  chunk.first = std::move(chunkFirstGame);
  // A limited ordered list's chunk (a heap) is handed over in order, for the answer to
  // merge the chunks; without a limit the chunk keeps file order.
  if (query.order != Querying::ORDER_FILE && query.limit)
    std::sort(data.matches.begin() + std::ptrdiff_t(chunk.firstMatch), data.matches.end(),
              [](const MatchingGame& a, const MatchingGame& b) { return listed_before(a, b); });
  data.movesScanned += chunk.moves;
  data.chunks.push_back(chunk);
}

}  // namespace

void Chunks::plan(const Querying::Query& query, std::size_t count, std::size_t threads,
                  const std::atomic<bool>* stopFlag, const std::function<void()>* pauseFn) {
  stop = stopFlag;
  pause = pauseFn;
  words = query.baseAddress;
  size = query.dbSize;
  chunks = std::max<std::size_t>(count, 1);
  // The explorer, an order and the count need every match, so with them a limit does not
  // end the scan early.
  goal = Querying::scans_whole_file(query) ? 0 : Querying::wanted_matches(query);
  next = 0;
  lastCut = 0;
  found = 0;
  // A cut is found under the lock that hands the chunks out, from the records near its
  // nominal start. On a database mapped for this query (a one-shot command, the loop's
  // first query on it) each cut cost a page fault there, and one after the other they
  // held every thread up (a query of header conditions alone spent most of its scan
  // waiting for the lock): the words at the nominal starts are read once first, on all
  // threads. Where the pages are mapped already, waking the threads for it costs more.
  if (!words || !size || !query.freshMapping)
    return;
  const std::size_t readers = std::max<std::size_t>(1, std::min(threads, chunks));
  Common::run_parallel(readers, [this, readers](std::size_t t) {
    const volatile std::uint16_t* w = words;
    for (std::size_t k = t + 1; k < chunks; k += readers)
      static_cast<void>(w[std::uint64_t(k) * (size / chunks)]);
  });
}

bool Chunks::take(std::size_t previousMatches, std::size_t& index, std::uint64_t& begin,
                  std::uint64_t& end) {
  if (pause && *pause)
    (*pause)();
  std::lock_guard<std::mutex> lock(mutex);
  // The matches found so far lie in chunks taken before the next one, so once they reach
  // skip + limit no later chunk can add to the answer.
  found += previousMatches;
  if (next >= chunks || (goal && found >= goal) || (stop && *stop))
    return false;
  index = next++;
  begin = lastCut;
  // The chunk ends where the candidates' chains meet near the next chunk's nominal start;
  // or at the last cut when that already lies past it (records longer than a chunk); or
  // else at the first record at or after that start, found by walking the chain on from
  // the last cut (only in files that are not databases). Cuts are record starts on the
  // chain and never decrease, and no word is searched for a cut twice.
  const std::uint64_t s = std::uint64_t(next) * (size / chunks);
  if (next == chunks)
    end = size;
  else if (s <= lastCut)
    end = lastCut;
  else if (!chains_meet(words, size, s, end))
    for (end = lastCut; end < s;)
      end = next_record(words, size, end);
  lastCut = end;
  return true;
}

void Chunks::scan(ThreadRecord& data) {
  const Querying::Query& query = *data.query;
  data.matches.clear();
  data.chunks.clear();
  data.movesScanned = 0;
  data.indexMismatch = false;
  data.nextMoveTally.clear();
  if (!query.baseAddress || query.conditions.empty())
    return;
  data.matches.reserve(
      query.limit ? std::min<std::uint64_t>(Querying::wanted_matches(query), 100000) : 1024);
  Scanner scanner(data);
  scanner.watch(stop, pause);
  std::size_t index, matches = 0;
  std::uint64_t begin, end;
  while (take(matches, index, begin, end)) {
    scanner.scan_chunk(index, begin, end);
    if (data.indexMismatch)
      break;  // the scan is to be run again without the index
    matches = data.chunks.back().matchCount;
  }
}

std::size_t chunk_count(std::uint64_t size, std::size_t threads) {
  // Chunks of about 256 KiB: small enough to share the work out evenly, large enough
  // that handing them out costs nothing measurable.
  return std::max<std::size_t>(threads, std::size_t(size >> 17));
}

void scan_chunk(ThreadRecord& data, std::size_t index, std::uint64_t begin, std::uint64_t end) {
  if (!data.query->baseAddress || data.query->conditions.empty())
    return;
  Scanner(data).scan_chunk(index, begin, end);
}

}  // namespace Trovik::Scan
