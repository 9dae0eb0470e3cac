// The game recorder: a game's FEN tag is checked before the board is set from it, and
// games longer than the record buffer are rejected whole.
#include "database/pgn/recorder.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "board/position_check.h"
#include "database/pgn/skip_report.h"

namespace Trovik::Pgn {

namespace {

// The FEN of a tag rebuilt for the board: "" when its placement is not 8 ranks of 8
// squares, not one the board can hold (placement_fault) or has more than 8 pawns of a
// side. Castling letters are kept only where king and rook stand on their start squares.
std::string checked_fen(const std::string& text) {
  std::istringstream ss(text);
  std::string placement, side, castling, ep;
  int rule50 = 0, moveNumber = 1;
  ss >> placement >> side >> castling >> ep;
  if (!(ss >> rule50 >> moveNumber) || rule50 < 0 || rule50 > 1000 || moveNumber < 1 ||
      moveNumber > 10000)
    rule50 = 0, moveNumber = 1;
  char board[64] = {};
  Bitboard byColor[2] = {}, kings = 0, pawns = 0;
  int rank = 7, file = 0;
  for (char c : placement) {
    if (c == '/') {
      if (file != 8 || rank == 0)
        return "";
      --rank, file = 0;
    } else if (c >= '1' && c <= '8') {
      if ((file += c - '0') > 8)
        return "";
    } else {
      const char* p = std::strchr("PNBRQKpnbrqk", c);
      if (c == '\0' || !p || file > 7)
        return "";
      const Bitboard b = SquareBB[rank * 8 + file];
      byColor[p - "PNBRQKpnbrqk" >= 6] |= b;
      kings |= c == 'K' || c == 'k' ? b : 0;
      pawns |= c == 'P' || c == 'p' ? b : 0;
      board[rank * 8 + file++] = c;
    }
  }
  if (rank != 0 || file != 8 || (side != "w" && side != "b") ||
      placement_fault(byColor[WHITE], byColor[BLACK], kings, pawns) ||
      popcount(pawns & byColor[WHITE]) > 8 || popcount(pawns & byColor[BLACK]) > 8)
    return "";
  std::string rights;
  auto keep = [&](char letter, int king, char k, int rook, char r) {
    if (castling.find(letter) != std::string::npos && board[king] == k && board[rook] == r)
      rights += letter;
  };
  keep('K', 4, 'K', 7, 'R');
  keep('Q', 4, 'K', 0, 'R');
  keep('k', 60, 'k', 63, 'r');
  keep('q', 60, 'k', 56, 'r');
  const bool epOk = ep.size() == 2 && ep[0] >= 'a' && ep[0] <= 'h' && (ep[1] == '3' || ep[1] == '6');
  return placement + " " + side + " " + (rights.empty() ? "-" : rights) + " " +
         (epOk ? ep : "-") + " " + std::to_string(rule50) + " " + std::to_string(moveNumber);
}

}  // namespace

void GameRecorder::set_start(Position& pos, const std::string& fen) {
  if (fen.empty())
    pos.set(RootPos, &states[0]);
  else
    pos.set(fen, false, &states[0], RootPos.this_thread());
}

std::size_t GameRecorder::record(const GameText& g, Common::RecordWriter& out, std::ostream& log,
                                 std::size_t& corrected, std::string& fault) {
  fault.clear();
  if (g.problem) {
    fault = g.problem;
    return 0;
  }
  std::size_t words = 0;
  for (const char* w = g.words; w < g.wordsEnd; ++w)
    words += *w == '\0';
  if (g.fenTruncated) {
    log << "\nFEN tag too long, not stored: offset " << g.offset << "\n";
    return 0;
  }
  if (g.truncated || words > std::size_t(Format::MAX_GAME_MOVES)) {
    log << "\nGame too long, not stored: offset " << g.offset << "\n";
    return 0;
  }
  Position pos;
  bool store = g.fen == g.fenEnd;
  const std::string fen = store ? "" : checked_fen(std::string(g.fen, g.fenEnd));
  if (!store) {
    bool sane = !fen.empty();
    if (sane) {
      set_start(pos, fen);
      const Color us = pos.side_to_move();
      sane = !(pos.attackers_to(pos.square(~us, KING)) & pos.pieces(us));
    }
    if (!sane) {
      log << "\nWrong FEN: " << shown_text(std::string_view(g.fen, std::size_t(g.fenEnd - g.fen))) << "\n";
      return 0;
    }
  } else
    set_start(pos, fen);
  Format::put_record_header(bytes, g.offset,
                            g.result >= 1 && g.result <= 3 ? g.result : Format::NO_RESULT);
  std::size_t n = 0;
  opening = NO_OPENING;
  // Past the deepest named line no position is named.
  std::size_t openingPlies = std::min<std::size_t>(OPENING_PLIES, names.deepest());
  const int startPly = pos.game_ply();
  start_game_budget(words);
  std::size_t len;
  for (const char* w = g.words; w < g.wordsEnd; w += len + 1) {
    len = std::strlen(w);
    const Move m = san_to_move(pos, w, len, g.wordsEnd, corrected);
    if (m == MOVE_NULL && !pos.checkers()) {
      pos.do_null_move(states[n + 1]);
      store = false;
    } else if (m == MOVE_NONE || m == MOVE_NULL) {
      fault = std::string("Wrong move notation: ") + w + " (" +
              (pos.side_to_move() == WHITE ? "White" : "Black") + "'s move " +
              std::to_string(1 + (startPly + int(n)) / 2) + ")";
      return 0;
    } else if (n < openingPlies) {
      // Named positions are known by their key. Neither this position nor any later one
      // is named once the game's pawns have left the start squares the named positions keep.
      pos.do_move_lean(m, states[n + 1]);
      const OpeningNumber o = names.at(pos.key());
      opening = o ? o : opening;
      if (!names.reachable(
              NamedOpenings::home_pawns(pos.pieces(WHITE, PAWN), pos.pieces(BLACK, PAWN))))
        openingPlies = n + 1;
    } else
      pos.do_move_lean_unkeyed(m, states[n + 1]);
    Format::put_record_move(bytes, n, std::uint16_t(m));
    ++n;
  }
  if (store) {
    Format::put_record_move(bytes, n, 0);
    out.put(bytes, Format::record_size(n));
    return Format::record_size(n);
  }
  return 0;
}

}  // namespace Trovik::Pgn
