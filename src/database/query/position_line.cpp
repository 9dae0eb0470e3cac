// FEN fields read strictly (a placement of 8 ranks of 8 squares, "w" or "b", castling
// letters, an en-passant square, counters), then set on the board, which keeps a castling
// right only where its king and rook stand on their start squares and an en-passant
// square only where a pawn can capture there; the board's one position check decides
// whether it can hold the rest.
#include "database/query/position_line.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <sstream>

#include "board/bitboard.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/position_check.h"
#include "database/query/compiler.h"

namespace Trovik {

namespace {

// The dump puts the value in JSON quotes and escapes control characters, so a message shows
// exactly where the refused text begins and ends.
std::string as_json(const nlohmann::json& v) { return shown(v.dump()); }

// Rejects the empty text, signs and anything longer than nine digits.
bool digits(const std::string& t) {
  return !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789") == std::string::npos;
}

// Reads the fields after the placement; throws QueryError.
void read_state(const std::vector<std::string>& fields, const std::string& fen, Color& us,
                int& rights, Square& ep) {
  const std::string not_fen = ", not " + as_json(fen);
  // Checked before any field is indexed: the lines below read fields 1 to 3 without a further
  // test.
  if (fields.size() < 4 || fields.size() > 6)
    throw QueryError("\"fen\" needs 4 to 6 fields (placement, side to move, castling, en passant "
                     "and the two counters, which may be left out)" + not_fen);
  if (fields[1] != "w" && fields[1] != "b")
    throw QueryError("\"fen\" needs \"w\" or \"b\" for the side to move" + not_fen);
  us = fields[1] == "w" ? WHITE : BLACK;
  rights = 0;
  static const char Letters[] = "KQkq";
  // Parallel to Letters: the letter's offset there picks its right here.
  static const int Rights[] = {WHITE_OO, WHITE_OOO, BLACK_OO, BLACK_OOO};
  if (fields[2] != "-")
    for (char ch : fields[2]) {
      const char* p = std::strchr(Letters, ch);
      // The zero byte needs its own test, since strchr finds the terminator of Letters. A letter
      // given twice, as in "KK", is refused because its bit is already set.
      if (!ch || !p || (rights & Rights[p - Letters]))
        throw QueryError("\"fen\" needs \"-\" or some of the letters KQkq for castling" + not_fen);
      rights |= Rights[p - Letters];
    }
  ep = SQ_NONE;
  if (fields[3] != "-") {
    ep = fields[3].size() == 2 ? square_of(fields[3][0], fields[3][1]) : SQ_NONE;
    // The square lies behind a pawn that the other side has just moved two steps: with White to
    // move "e6" is accepted and "e3" refused.
    if (ep == SQ_NONE || rank_of(ep) != (us == WHITE ? RANK_6 : RANK_3))
      throw QueryError("\"fen\" needs \"-\" or a square of the " +
                       std::string(us == WHITE ? "6th" : "3rd") + " rank for en passant" + not_fen);
  }
  // The counters are only checked; no value is handed back, so they have no effect on the
  // position.
  for (std::size_t i = 4; i < fields.size(); ++i)
    if (!digits(fields[i]))
      throw QueryError("\"fen\" needs whole numbers for the counters" + not_fen);
}

// Copies what the board holds rather than the fields as read, so a castling right or en-passant
// square that the board dropped is not asked of a game.
ExactPosition exact_of(const Position& pos) {
  ExactPosition e;
  for (Color c : {WHITE, BLACK})
    e.byColor[c] = pos.pieces(c);
  e.byType[0] = pos.pieces();
  for (PieceType pt = PAWN; pt <= KING; ++pt)
    e.byType[pt] = pos.pieces(pt);
  e.sideToMove = pos.side_to_move();
  e.castlingRights = pos.state()->castlingRights;
  e.epSquare = pos.ep_square();
  return e;
}

// The blank at index 0 lines the letters up with the piece types, which start at PAWN. The start
// position gives "KQRRBBNNPPPPPPPP" twice.
std::string material_of(const Position& pos) {
  std::string code;
  for (Color c : {WHITE, BLACK}) {
    code += 'K';
    for (PieceType pt : {QUEEN, ROOK, BISHOP, KNIGHT, PAWN})
      code.append(std::size_t(pos.count(c, pt)), " PNBRQ"[pt]);
  }
  return code;
}

}  // namespace

SubFen parse_placement(const std::string& text, const char* key) {
  static const char* const Letters = "PNBRQKpnbrqk";
  std::istringstream is(text);
  std::string placement;
  is >> placement;
  Bitboard byColor[COLOR_NB] = {}, byType[PIECE_TYPE_NB] = {};
  // file counts the squares already filled on the rank, 0 to 8. In "4P3" it goes to 4, the pawn
  // stands on the e-file and makes it 5, and the 3 brings it to 8.
  int rank = RANK_8, file = FILE_A;
  bool fits = true;
  for (std::size_t i = 0; i < placement.size() && fits; ++i) {
    const char ch = placement[i];
    const char* p = ch ? std::strchr(Letters, ch) : nullptr;
    if (ch == '/') {
      // A slash is accepted only after a full rank, and not after rank 1, so a ninth rank or a
      // closing slash fails.
      fits = file == FILE_NB && rank > RANK_1;
      --rank, file = FILE_A;
    } else if (ch >= '1' && ch <= '8')
      fits = (file += ch - '0') <= FILE_NB;
    else if (!p)
      throw QueryError("\"" + std::string(key) +
                       "\" needs piece letters, digits 1 to 8 and \"/\", not " + as_json(text));
    else if ((fits = file < FILE_NB)) {
      // The first six letters are White's: 'n' has index 7, so it is Black's, and 7 % 6 + 1 gives
      // 2, the knight.
      const int index = int(p - Letters);
      const Bitboard b = Bitboard(1) << make_square(File(file++), Rank(rank));
      byColor[index < 6 ? WHITE : BLACK] |= b;
      byType[index % 6 + 1] |= b;
    }
  }
  // Catches text that ends early: the empty text stops at rank 8 with no square filled.
  if (!fits || rank != RANK_1 || file != FILE_NB)
    throw QueryError("\"" + std::string(key) + "\" needs 8 ranks of 8 squares, not " + as_json(text));
  SubFen s;
  s.white = byColor[WHITE];
  s.black = byColor[BLACK];
  for (PieceType pt = PAWN; pt <= KING; ++pt)
    if (byType[pt])
      s.pieces.emplace_back(pt, byType[pt]);
  return s;
}

PlayedLine play_line(const std::string* fen, const nlohmann::json* line) {
  const std::string text = fen ? *fen : StartFEN;
  std::vector<std::string> fields;
  std::istringstream is(text);
  for (std::string f; is >> f;)
    fields.push_back(f);
  // Comes before read_state, so a bad placement is the fault reported when other fields are wrong
  // too.
  const SubFen placed = parse_placement(text, "fen");
  Color us;
  int rights;
  Square ep;
  read_state(fields, text, us, rights, ep);
  // The squares of the board, from the placement's pieces.
  Piece squares[SQUARE_NB];
  std::fill(std::begin(squares), std::end(squares), NO_PIECE);
  Bitboard kings = 0, pawns = 0;
  for (const auto& typed : placed.pieces) {
    kings |= typed.first == KING ? typed.second : 0;
    pawns |= typed.first == PAWN ? typed.second : 0;
    for (Bitboard b = typed.second; b;) {
      const Square s = pop_lsb(&b);
      squares[s] = make_piece((placed.white & SquareBB[s]) ? WHITE : BLACK, PieceType(typed.first));
    }
  }
  // Tested on the bare bitboards, so that only a placement that passed is set on the board;
  // position_fault then needs the board set.
  if (const char* fault = placement_fault(placed.white, placed.black, kings, pawns))
    throw QueryError("\"fen\" is not a position the board can hold (" + std::string(fault) +
                     "): " + as_json(text));
  // A deque, because the board keeps pointers to these states and appending to a deque leaves its
  // earlier elements where they are; a growing vector would move them.
  std::deque<StateInfo> states(1);
  Position pos;
  pos.set(squares, us, rights, ep, &states.back());
  const std::string fault = position_fault(pos);
  if (!fault.empty())
    throw QueryError("\"fen\" is not a position the board can hold (" + fault + "): " + as_json(text));
  PlayedLine played;
  // The first position's key goes in before any move, so keys has one entry more than moves: three
  // keys for "e2e4", "c7c5".
  played.keys.push_back(pos.key());
  // A JSON null counts as no line, while an empty list sets hasLine and plays nothing.
  if (line && !line->is_null()) {
    played.hasLine = true;
    const std::string why = "\"line\" needs a list of moves in UCI notation such as "
                            "[\"e2e4\", \"c7c5\"], not ";
    if (!line->is_array())
      throw QueryError(why + as_json(*line));
    for (const nlohmann::json& m : *line) {
      if (!m.is_string())
        throw QueryError(why + as_json(m));
      std::string move = m.get<std::string>();
      // Each move is read in the position left by those before it, so the list must be played in
      // order.
      const Move code = UCI::to_move(pos, move);
      if (code == MOVE_NONE)
        throw QueryError("\"line\" has a move that is not legal in its position: " + as_json(m) +
                         " (move " + std::to_string(played.moves.size() + 1) + " of the line)");
      played.moves.push_back(std::uint16_t(code));
      states.emplace_back();
      // gives_check is asked as an argument, thus while the board still stands before the move.
      pos.do_move(code, states.back(), pos.gives_check(code));
      played.keys.push_back(pos.key());
    }
  }
  played.last = exact_of(pos);
  // Read back from the board's own FEN, so the placement shows the pieces after the line, in the
  // same form as a partial position from a query.
  played.placement = parse_placement(pos.fen(), "fen");
  played.material = material_of(pos);
  return played;
}

}  // namespace Trovik
