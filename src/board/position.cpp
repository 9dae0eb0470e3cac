// Position set-up from FEN and from material codes, FEN writing, the colour
// flip, the board diagram, the Zobrist keys, and the state computed from
// scratch. Moves are made and unmade in position_move.cpp; the legality,
// check, exchange and draw tests live in position_rules.cpp.
#include "board/position.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string_view>

#include "board/prng.h"
#include "eval/psqt.h"

namespace Zobrist {

// Also feeds the material key, where the second index is a running piece count instead of a square
// (see set_state).
Key psq[PIECE_NB][SQUARE_NB];
Key enpassant[FILE_NB];
// Indexed by the whole set of rights, so one lookup covers any combination.
Key castling[CASTLING_RIGHT_NB];
Key side;
// Start value of the pawn key, so a board without pawns has this key rather than 0.
Key noPawns;

}  // namespace Zobrist

// The position of a letter is its Piece value: 'N' is at 1 + 1 = 2 and 'n' at 10. The FEN reader
// relies on this when it turns a find() result into a Piece, so the blanks must stay.
const char PieceToChar[] = " PNBRQK  pnbrqk";
const char PieceToSAN[] = " PNBRQK  PNBRQK";

namespace {

// Counters beyond this are clamped: no real game comes near, and it keeps
// every later increment far from overflow.
constexpr int MaxCounter = 1 << 20;

// Reads a signed decimal number after white space at text[i], clamped to
// 0 ... MaxCounter; false (value untouched) if there is none.
bool read_counter(const std::string& text, std::size_t& i, int& value) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // White space and a sign are already consumed here, even though no number follows.
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;

  // Clamping after each digit keeps n * 10 + 9 small however long the digit run is: "99999999"
  // stands at 1048576 after seven digits, reaches 10485769 with the eighth and is cut back again.
  long long n = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    n = std::min<long long>(n * 10 + (text[i] - '0'), MaxCounter);
  // A negative number counts as read, with value 0, so the caller goes on to the next counter.
  value = negative ? 0 : int(n);
  return true;
}

}  // namespace

void Position::init() {
  // The sequence of draws decides which value each key gets; adding or moving a draw changes the
  // keys drawn after it.
  PRNG rng(1070372);

  for (Piece pc : Pieces)
    for (Square s = SQ_A1; s <= SQ_H8; ++s) Zobrist::psq[pc][s] = rng.rand<Key>();

  for (File f = FILE_A; f <= FILE_H; ++f) Zobrist::enpassant[f] = rng.rand<Key>();

  for (int cr = NO_CASTLING; cr <= ANY_CASTLING; ++cr) {
    Zobrist::castling[cr] = 0;
    // The key of a set of rights is the XOR of its single-right keys. For cr = 1 or 2 the entry
    // looked up is the one just zeroed, so a number is drawn; for cr = 3 both are already filled
    // and castling[3] = castling[1] ^ castling[2]. This needs cr to run upwards.
    for (Bitboard b = Bitboard(cr); b;) {
      const Key k = Zobrist::castling[1 << pop_lsb(&b)];
      Zobrist::castling[cr] ^= k ? k : rng.rand<Key>();
    }
  }

  Zobrist::side = rng.rand<Key>();
  Zobrist::noPawns = rng.rand<Key>();
}

// Empties the board and its state.
void Position::clear(StateInfo* si) {
  std::fill_n(board, SQUARE_NB, NO_PIECE);
  std::memset(byTypeBB, 0, sizeof(byTypeBB));
  std::memset(byColorBB, 0, sizeof(byColorBB));
  std::memset(pieceCount, 0, sizeof(pieceCount));
  // SQ_NONE in slot 0 is how square(c, KING) reports a missing king, which the castling code in
  // the FEN reader tests for.
  std::fill_n(&pieceList[0][0], PIECE_NB * 16, SQ_NONE);
  std::memset(index, 0, sizeof(index));
  std::memset(castlingRightsMask, 0, sizeof(castlingRightsMask));
  std::fill_n(castlingRookSquare, CASTLING_RIGHT_NB, SQ_A1);
  std::memset(castlingPath, 0, sizeof(castlingPath));
  nodes = 0;
  gamePly = 0;
  sideToMove = WHITE;
  thisThread = nullptr;
  chess960 = false;
  // Zeroing also cuts the link to earlier records and resets rule50 and pliesFromNull. It leaves
  // epSquare at 0, which is not SQ_NONE, so the set-up functions assign that field themselves.
  std::memset(si, 0, sizeof(StateInfo));
  st = si;
}

// Sets the en-passant square ep, kept only if a capture on it is possible.
void Position::set_en_passant(Square ep) {
  const Color them = ~sideToMove;
  st->epSquare = SQ_NONE;
  // sideToMove and the pieces must be in place before this test. With White to move and ep on e6:
  // e6 and e7 must be empty, a black pawn must stand on e5, and a white pawn on d5 or f5.
  if (relative_rank(sideToMove, ep) == RANK_6 && empty(ep) && empty(ep + pawn_push(sideToMove)) &&
      (attackers_to(ep) & pieces(sideToMove, PAWN)) && (pieces(them, PAWN) & (ep + pawn_push(them))))
    st->epSquare = ep;
}

Position& Position::set(const std::string& fenStr, bool isChess960, StateInfo* si, Thread* th,
                        bool placementOnly) {
  clear(si);

  const std::string_view pieceChars(PieceToChar);
  const std::size_t n = fenStr.size();
  std::size_t i = 0;
  auto space = [&](std::size_t j) { return std::isspace(static_cast<unsigned char>(fenStr[j])); };

  // 1. Piece placement from a8 on; squares off the board and occupied ones are skipped.
  for (long long sq = SQ_A8; i < n && !space(i); ++i) {
    // sq moves one square per piece and by the digit's value for gaps. After a full rank from a8
    // it is one past h8, and '/' takes off 16 to land on a7.
    const char c = fenStr[i];
    std::size_t idx;
    if (std::isdigit(static_cast<unsigned char>(c)))
      sq += c - '0';
    else if (c == '/')
      sq -= 16;
    else if ((idx = pieceChars.find(c)) != std::string_view::npos) {
      const Piece pc = Piece(idx);
      // A list has 16 slots; stopping at 15 pieces of a kind keeps the last one at SQ_NONE. A
      // piece that is dropped still advances sq below, so those after it keep their squares.
      if (sq >= SQ_A1 && sq <= SQ_H8 && empty(Square(sq)) && pieceCount[pc] < 15)
        put_piece(pc, Square(sq));
      ++sq;
    }
  }

  // Early exit with the pieces placed but set_state not run: keys, score and checkers are still
  // the zeros from clear().
  if (placementOnly) return *this;

  // 2. Side to move, then the separator.
  if (i < n) ++i;
  // Anything but 'w', including text that has ended, gives Black the move.
  sideToMove = (i < n && fenStr[i] == 'w') ? WHITE : BLACK;
  i = std::min(n, i + 2);

  // 3. Castling rights.
  for (; i < n && !space(i); ++i) {
    const char token = fenStr[i];
    const Color c = std::islower(static_cast<unsigned char>(token)) ? BLACK : WHITE;
    const char up = char(std::toupper(static_cast<unsigned char>(token)));
    const Square ksq = square(c, KING);
    const Piece rook = make_piece(c, ROOK);
    // The king's square comes from the piece list, so placement must be read first. A letter for a
    // side with no king on its own back rank is ignored.
    if (ksq == SQ_NONE || relative_rank(c, ksq) != RANK_1) continue;

    // 'K' and 'Q' search from the corner towards the king and take the outermost rook; a file
    // letter names the rook directly. With Ke1, Rf1 and Rh1, 'K' gives h1 and 'F' gives f1. A
    // search that finds nothing ends on the king's square, which the test below rejects.
    Square rsq;
    if (up == 'K')
      for (rsq = relative_square(c, SQ_H1); rsq > ksq && piece_on(rsq) != rook; --rsq) {}
    else if (up == 'Q')
      for (rsq = relative_square(c, SQ_A1); rsq < ksq && piece_on(rsq) != rook; ++rsq) {}
    else if (up >= 'A' && up <= 'H')
      rsq = make_square(File(up - 'A'), relative_rank(c, RANK_1));
    else
      continue;

    if (rsq != ksq && piece_on(rsq) == rook) set_castling_right(c, rsq);
  }

  // 4. En-passant square, kept only if a capture on it is possible.
  st->epSquare = SQ_NONE;
  if (i < n) ++i;
  if (i + 1 < n && fenStr[i] >= 'a' && fenStr[i] <= 'h' && (fenStr[i + 1] == '3' || fenStr[i + 1] == '6'))
    set_en_passant(make_square(File(fenStr[i] - 'a'), Rank(fenStr[i + 1] - '1')));
  while (i < n && !space(i)) ++i;

  // 5. Half-move clock and full-move number; missing ones read as 0.
  int rule50 = 0, fullMove = 0;
  if (read_counter(fenStr, i, rule50)) read_counter(fenStr, i, fullMove);
  st->rule50 = rule50;
  // Plies from the start of the game: move 5 with Black to move gives 2 * 4 + 1 = 9. Full-move
  // numbers 0 and 1 both count as the first move.
  gamePly = std::max(2 * (fullMove - 1), 0) + (sideToMove == BLACK);

  chess960 = isChess960;
  thisThread = th;
  // Must come last: the key takes in the side to move, the castling rights and the en-passant
  // square, and the checkers depend on the side to move.
  set_state(st);

  return *this;
}

Position& Position::set(const Piece (&squares)[SQUARE_NB], Color us, int castlingRights,
                        Square epSquare, StateInfo* si) {
  clear(si);
  // In the order of a FEN's placement, from a8 on, so that the piece lists come out alike.
  for (int r = RANK_8; r >= RANK_1; --r)
    for (int f = FILE_A; f <= FILE_H; ++f) {
      const Square s = make_square(File(f), Rank(r));
      if (squares[s] != NO_PIECE && pieceCount[squares[s]] < 15)
        put_piece(squares[s], s);
    }
  // Set before the en-passant test, which judges the square from the mover's side.
  sideToMove = us;
  // A right counts where the king and that rook stand on their start squares.
  for (Color c : {WHITE, BLACK})
    for (CastlingSide cs : {KING_SIDE, QUEEN_SIDE}) {
      const Square rsq = relative_square(c, cs == KING_SIDE ? SQ_H1 : SQ_A1);
      if ((castlingRights & (c | cs)) && square(c, KING) == relative_square(c, SQ_E1) &&
          piece_on(rsq) == make_piece(c, ROOK))
        set_castling_right(c, rsq);
    }
  st->epSquare = SQ_NONE;
  if (epSquare != SQ_NONE)
    set_en_passant(epSquare);
  gamePly = sideToMove == BLACK;
  set_state(st);
  return *this;
}

// Grants colour c the castling right of the rook on rfrom.
void Position::set_castling_right(Color c, Square rfrom) {
  const Square kfrom = square(c, KING);
  // The side follows from where the rook stands relative to the king, not from fixed files, so
  // Chess960 set-ups work too.
  const CastlingSide cs = kfrom < rfrom ? KING_SIDE : QUEEN_SIDE;
  const CastlingRight cr = c | cs;

  st->castlingRights |= cr;
  // The king's square collects the rights of both wings, hence |=, while a rook's square holds
  // just its own.
  castlingRightsMask[kfrom] |= cr;
  castlingRightsMask[rfrom] |= cr;
  castlingRookSquare[cr] = rfrom;

  const Square kto = relative_square(c, cs == KING_SIDE ? SQ_G1 : SQ_C1);
  const Square rto = relative_square(c, cs == KING_SIDE ? SQ_F1 : SQ_D1);

  // The path is every square that the rook or king crosses or lands on, except the two they start
  // from; castling_impeded() tests it against the occupied squares. For White's queen side from e1
  // and a1, the rook's walk gives b1, c1 and d1, and b1 comes from this loop alone.
  for (Square s = std::min(rfrom, rto); s <= std::max(rfrom, rto); ++s)
    if (s != kfrom && s != rfrom) castlingPath[cr] |= s;

  for (Square s = std::min(kfrom, kto); s <= std::max(kfrom, kto); ++s)
    if (s != kfrom && s != rfrom) castlingPath[cr] |= s;
}

// Computes the check information of a state: blockers, pinners, check squares.
void Position::set_check_info(StateInfo* si) const {
  si->pinnersForKing[WHITE] = si->pinnersForKing[BLACK] = 0;
  si->blockersForKing[WHITE] =
      slider_blockers(pieces(BLACK), square(WHITE, KING), si->pinnersForKing[WHITE]);
  si->blockersForKing[BLACK] =
      slider_blockers(pieces(WHITE), square(BLACK, KING), si->pinnersForKing[BLACK]);

  // Attacks are traced backwards from the enemy king: a piece of the given type checks from
  // exactly the squares it would attack if it stood on ksq. Pawns need the king's own colour for
  // this: a black king on e8 yields d7 and f7, where a white pawn gives check.
  const Square ksq = square(~sideToMove, KING);
  si->checkSquares[PAWN] = attacks_from_pawn(ksq, ~sideToMove);
  si->checkSquares[KNIGHT] = StepAttacksBB[W_KNIGHT][ksq];
  si->checkSquares[BISHOP] = attacks_from<BISHOP>(ksq);
  si->checkSquares[ROOK] = attacks_from<ROOK>(ksq);
  si->checkSquares[QUEEN] = si->checkSquares[BISHOP] | si->checkSquares[ROOK];
  si->checkSquares[KING] = 0;
}

// Computes the whole state from scratch (keys, material, score, checks).
void Position::set_state(StateInfo* si) const {
  // Reads castlingRights and epSquare from si, so both must be set beforehand; the move counters
  // are left alone.
  si->key = si->materialKey = 0;
  si->pawnKey = Zobrist::noPawns;
  si->nonPawnMaterial[WHITE] = si->nonPawnMaterial[BLACK] = VALUE_ZERO;
  si->psq = SCORE_ZERO;
  si->checkersBB = 0;

  // Without both kings there are no checks to compute (garbage input only).
  if (count(WHITE, KING) && count(BLACK, KING)) {
    si->checkersBB = attackers_to(square(sideToMove, KING)) & pieces(~sideToMove);
    set_check_info(si);
  }

  for (Bitboard b = pieces(); b;) {
    const Square s = pop_lsb(&b);
    const Piece pc = piece_on(s);
    si->key ^= Zobrist::psq[pc][s];
    si->psq += PSQT::psq[pc][s];
  }

  if (si->epSquare != SQ_NONE) si->key ^= Zobrist::enpassant[file_of(si->epSquare)];

  if (sideToMove == BLACK) si->key ^= Zobrist::side;

  si->key ^= Zobrist::castling[si->castlingRights];

  for (Bitboard b = pieces(PAWN); b;) {
    const Square s = pop_lsb(&b);
    si->pawnKey ^= Zobrist::psq[piece_on(s)][s];
  }

  for (Piece pc : Pieces) {
    if (type_of(pc) != PAWN && type_of(pc) != KING)
      si->nonPawnMaterial[color_of(pc)] += pieceCount[pc] * PieceValue[MG][pc];

    // The count stands in for the square, so the key depends on how many pieces of each kind there
    // are and not on where they are. Two white rooks contribute psq[W_ROOK][0] ^ psq[W_ROOK][1].
    for (int cnt = 0; cnt < pieceCount[pc]; ++cnt) si->materialKey ^= Zobrist::psq[pc][cnt];
  }
}

Position& Position::set(const Position& pos, StateInfo* si) {
  std::copy_n(pos.board, SQUARE_NB, board);
  std::copy_n(pos.byTypeBB, PIECE_TYPE_NB, byTypeBB);
  std::copy_n(pos.byColorBB, COLOR_NB, byColorBB);
  std::copy_n(pos.pieceCount, PIECE_NB, pieceCount);
  // Copied in order rather than rebuilt, because move generation follows the list order and the
  // copy should yield its moves in the same sequence.
  std::copy_n(&pos.pieceList[0][0], PIECE_NB * 16, &pieceList[0][0]);
  std::copy_n(pos.index, SQUARE_NB, index);
  std::copy_n(pos.castlingRightsMask, SQUARE_NB, castlingRightsMask);
  std::copy_n(pos.castlingRookSquare, CASTLING_RIGHT_NB, castlingRookSquare);
  std::copy_n(pos.castlingPath, CASTLING_RIGHT_NB, castlingPath);
  nodes = 0;
  gamePly = pos.gamePly;
  sideToMove = pos.sideToMove;
  thisThread = pos.thisThread;
  chess960 = pos.chess960;
  *si = *pos.st;
  // The copied record still points into the source's chain of earlier moves; cutting it keeps this
  // position independent of those records.
  si->previous = nullptr;
  st = si;
  return *this;
}

Position& Position::set(const std::string& code, Color c, StateInfo* si) {
  // The weak side starts at the second 'K'; more material than squares is cut off.
  std::size_t k = code.find('K', 1);
  if (k == std::string::npos) k = code.size();

  // sides[0] is the weak side and sides[1] the strong one; the side at index c becomes Black.
  // "KBPKN" with WHITE gives "kn" and "KBP", so the strong side is White, and the first rank
  // written is "knKBP3".
  std::string sides[] = {code.substr(k), code.substr(0, k)};
  std::transform(sides[c].begin(), sides[c].end(), sides[c].begin(),
                 [](unsigned char ch) { return char(std::tolower(ch)); });

  const std::string p = (sides[0] + sides[1]).substr(0, SQUARE_NB);
  std::string fenStr;
  for (std::size_t i = 0; i < p.size(); ++i) fenStr += (i && i % 8 == 0 ? "/" : "") + p.substr(i, 1);
  if (p.size() % 8) fenStr += char('0' + 8 - p.size() % 8);
  fenStr += std::string("/8/8/8/8/8/8/8").substr(0, std::size_t(std::max(0, 14 - 2 * int(p.size() / 8))));
  fenStr += " w - - 0 10";

  return set(fenStr, false, si, nullptr);
}

std::string Position::fen() const {
  std::ostringstream ss;

  for (Rank r = RANK_8; r >= RANK_1; --r) {
    for (File f = FILE_A; f <= FILE_H; ++f) {
      int emptyCnt = 0;
      // This loop advances the outer loop's f past the gap, possibly beyond the h-file, which is
      // why f is tested again before a piece is written.
      for (; f <= FILE_H && empty(make_square(f, r)); ++f) ++emptyCnt;
      if (emptyCnt) ss << emptyCnt;
      if (f <= FILE_H) ss << PieceToChar[piece_on(make_square(f, r))];
    }
    if (r > RANK_1) ss << '/';
  }

  ss << (sideToMove == WHITE ? " w " : " b ");

  const CastlingRight rights[] = {WHITE_OO, WHITE_OOO, BLACK_OO, BLACK_OOO};
  const char letters[] = "KQkq";
  for (int i = 0; i < 4; ++i)
    if (can_castle(rights[i])) {
      const Square rsq = castling_rook_square(rights[i]);
      // Chess960 output names the rook's file, upper case for White, a form that set() reads back.
      ss << (!chess960 ? letters[i] : char((i < 2 ? 'A' : 'a') + file_of(rsq)));
    }
  if (!can_castle(ANY_CASTLING)) ss << '-';

  if (ep_square() == SQ_NONE)
    ss << " - ";
  else
    ss << ' ' << char('a' + file_of(ep_square())) << char('1' + rank_of(ep_square())) << ' ';

  // Inverse of the ply formula in set(): ply 9 with Black to move gives 1 + 8 / 2 = 5.
  ss << st->rule50 << ' ' << 1 + (gamePly - (sideToMove == BLACK)) / 2;

  return ss.str();
}

void Position::flip() {
  std::string f, token;
  std::istringstream ss(fen());

  for (Rank r = RANK_8; r >= RANK_1; --r) {
    std::getline(ss, token, r > RANK_1 ? '/' : ' ');
    // Ranks arrive from the eighth down and each goes in front of the earlier ones, which mirrors
    // the board top to bottom. The first one read ends up last and carries the closing blank.
    f.insert(0, token + (f.empty() ? " " : "/"));
  }

  ss >> token;
  // Written in upper case because the case swap below, which exchanges the piece colours and
  // castling letters, also turns this letter into lower case.
  f += (token == "w" ? "B " : "W ");

  ss >> token;
  f += token + " ";

  std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) {
    return char(std::islower(c) ? std::toupper(c) : std::tolower(c));
  });

  // Appended after the case swap so that the file letter stays lower case; only the rank is
  // mirrored, "e3" becoming "e6".
  ss >> token;
  f += (token == "-" ? token : token.replace(1, 1, token[1] == '3' ? "6" : "3"));

  std::getline(ss, token);
  f += token;

  set(f, is_chess960(), st, this_thread());
}

std::ostream& operator<<(std::ostream& os, const Position& pos) {
  const char* separator = "\n +---+---+---+---+---+---+---+---+\n";
  os << separator;
  for (Rank r = RANK_8; r >= RANK_1; --r) {
    for (File f = FILE_A; f <= FILE_H; ++f) os << " | " << PieceToChar[pos.piece_on(make_square(f, r))];
    os << " |" << separator;
  }

  // A separate stream keeps the hex, upper-case and fill settings from sticking to the caller's
  // os.
  std::ostringstream key;
  key << std::hex << std::uppercase << std::setfill('0') << std::setw(16) << pos.key();
  os << "\nFen: " << pos.fen() << "\nKey: " << key.str() << "\nCheckers: ";
  for (Bitboard b = pos.checkers(); b;) {
    const Square s = pop_lsb(&b);
    os << char('a' + file_of(s)) << char('1' + rank_of(s)) << ' ';
  }
  return os;
}
