// Writes the generated tables of the engine's sources: the magic multipliers
// of the slider attack lookups (src/board/magics.h) and the KPK bitbase
// (src/eval/kpk_bitbase.h). "veltrane_gen_tables magics|kpk [FILE]" prints one
// of them, or writes it to FILE; "cmake --build BUILD --target tables"
// rewrites both in the source tree. The engine compiles the checked-in copies,
// so it starts without computing them; a test checks that this program still
// produces them byte for byte.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/prng.h"
#include "eval/bitbase.h"

namespace {

// Finds the multiplier of every square for one slider kind: for each square the
// first draw from the generator seeded by its rank that maps all subsets of
// the mask with collisions only between equal attack sets.
std::vector<Bitboard> find_magics(PieceType pt, const Bitboard masks[], const unsigned shifts[]) {
  const int seeds[RANK_NB] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};
  static Bitboard occupancy[4096], reference[4096], attacks[4096];
  static int epoch[4096];
  std::fill(epoch, epoch + 4096, 0);
  int cnt = 0;
  std::vector<Bitboard> magics(SQUARE_NB);
  for (Square s = SQ_A1; s <= SQ_H8; ++s) {
    int size = 0;
    Bitboard b = 0;
    do {
      occupancy[size] = b;
      reference[size] = Bitboards::sliding_attack(pt, s, b);
      ++size;
      b = (b - masks[s]) & masks[s];
    } while (b);

    PRNG rng{std::uint64_t(seeds[rank_of(s)])};
    for (int i = 0; i < size;) {
      for (magics[s] = 0; popcount((magics[s] * masks[s]) >> 56) < 6;) magics[s] = rng.sparse_rand<Bitboard>();
      for (++cnt, i = 0; i < size; ++i) {
        const unsigned idx = magic_index(occupancy[i], masks[s], magics[s], shifts[s]);
        if (epoch[idx] < cnt) {
          epoch[idx] = cnt;
          attacks[idx] = reference[i];
        } else if (attacks[idx] != reference[i])
          break;
      }
    }
  }
  return magics;
}

// Result flags of the KPK classification, combined with OR over the successors.
enum Result : std::uint8_t { INVALID = 0, UNKNOWN = 1, DRAW = 2, WIN = 4 };

inline Result& operator|=(Result& r, Result v) { return r = Result(r | v); }

// One king-and-pawn-versus-king position of the bitbase's index.
struct KPKPosition {
  // Decodes an index and applies the immediate rules.
  explicit KPKPosition(unsigned idx);

  // Decides the position from its successors in db, if possible; returns the result.
  Result classify(const std::vector<KPKPosition>& db);

  Color us;
  Square ksq[COLOR_NB];
  Square psq;
  Result result;
};

KPKPosition::KPKPosition(unsigned idx) {
  ksq[WHITE] = Square(idx & 0x3F);
  ksq[BLACK] = Square((idx >> 6) & 0x3F);
  us = Color((idx >> 12) & 0x01);
  psq = make_square(File((idx >> 13) & 0x3), Rank(RANK_7 - ((idx >> 15) & 0x7)));

  const Square wk = ksq[WHITE], bk = ksq[BLACK], queening = psq + DELTA_N;
  const Bitboard wkAttacks = StepAttacksBB[W_KING][wk], bkAttacks = StepAttacksBB[B_KING][bk];
  const Bitboard pawnAttacks = StepAttacksBB[W_PAWN][psq];

  if (distance(wk, bk) <= 1 || wk == psq || bk == psq || (us == WHITE && (pawnAttacks & bk)))
    result = INVALID;

  // White promotes without the new queen being lost.
  else if (us == WHITE && rank_of(psq) == RANK_7 && wk != queening &&
           (distance(bk, queening) > 1 || (wkAttacks & queening)))
    result = WIN;

  // Black is stalemated or takes the undefended pawn.
  else if (us == BLACK && (!(bkAttacks & ~(wkAttacks | pawnAttacks)) || (bkAttacks & psq & ~wkAttacks)))
    result = DRAW;

  else
    result = UNKNOWN;
}

Result KPKPosition::classify(const std::vector<KPKPosition>& db) {
  const Color them = ~us;
  const Result good = us == WHITE ? WIN : DRAW;
  const Result bad = us == WHITE ? DRAW : WIN;
  Result r = INVALID;

  for (Bitboard b = StepAttacksBB[make_piece(us, KING)][ksq[us]]; b;)
    r |= us == WHITE ? db[Bitbases::index(them, ksq[BLACK], pop_lsb(&b), psq)].result
                     : db[Bitbases::index(them, pop_lsb(&b), ksq[WHITE], psq)].result;

  if (us == WHITE) {
    if (rank_of(psq) < RANK_7) r |= db[Bitbases::index(them, ksq[BLACK], ksq[WHITE], psq + DELTA_N)].result;

    const Square pushed = psq + DELTA_N;
    if (rank_of(psq) == RANK_2 && pushed != ksq[WHITE] && pushed != ksq[BLACK])
      r |= db[Bitbases::index(them, ksq[BLACK], ksq[WHITE], pushed + DELTA_N)].result;
  }

  return result = (r & good) ? good : (r & UNKNOWN) ? UNKNOWN : bad;
}

// The bitbase's words: every position is classified by the immediate rules,
// then passes decide the undecided ones from their successors until nothing
// changes; positions still undecided read as draws.
std::vector<std::uint32_t> kpk_words() {
  std::vector<KPKPosition> db;
  db.reserve(Bitbases::MAX_INDEX);
  for (unsigned idx = 0; idx < Bitbases::MAX_INDEX; ++idx) db.emplace_back(idx);

  for (bool repeat = true; repeat;) {
    repeat = false;
    for (unsigned idx = 0; idx < Bitbases::MAX_INDEX; ++idx)
      if (db[idx].result == UNKNOWN) repeat |= db[idx].classify(db) != UNKNOWN;
  }

  std::vector<std::uint32_t> words(Bitbases::MAX_INDEX / 32);
  for (unsigned idx = 0; idx < Bitbases::MAX_INDEX; ++idx)
    if (db[idx].result == WIN) words[idx / 32] |= 1u << (idx & 0x1F);
  return words;
}

// A C++ initialiser list of words, perLine to a line.
template <typename T>
void write_words(std::ostream& out, const std::vector<T>& words, int digits, const char* suffix, int perLine) {
  char text[32];
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::snprintf(text, sizeof text, "0x%0*llX%s", digits, static_cast<unsigned long long>(words[i]), suffix);
    out << (i % perLine ? " " : "    ") << text << (i + 1 < words.size() ? "," : "")
        << ((i + 1) % perLine && i + 1 < words.size() ? "" : "\n");
  }
}

std::string magics_header() {
  std::ostringstream out;
  out << "// Generated by tools/gen_tables.cpp (cmake --build BUILD --target tables): do not edit.\n"
         "// The magic multipliers of the rook and bishop attack lookups, one per square\n"
         "// from a1 to h8: for each square the first draw of a generator seeded by its\n"
         "// rank that maps every blocker subset without a harmful collision.\n"
         "#ifndef VELTRANE_BOARD_MAGICS_H\n#define VELTRANE_BOARD_MAGICS_H\n\n#include \"board/types.h\"\n\n";
  out << "constexpr Bitboard RookMagicNumbers[SQUARE_NB] = {\n";
  write_words(out, find_magics(ROOK, RookMasks, RookShifts), 16, "ULL", 4);
  out << "};\n\nconstexpr Bitboard BishopMagicNumbers[SQUARE_NB] = {\n";
  write_words(out, find_magics(BISHOP, BishopMasks, BishopShifts), 16, "ULL", 4);
  out << "};\n\n#endif\n";
  return out.str();
}

std::string kpk_header() {
  std::ostringstream out;
  out << "// Generated by tools/gen_tables.cpp (cmake --build BUILD --target tables): do not edit.\n"
         "// The KPK bitbase, one bit per position in the order of Bitbases::index, set\n"
         "// when the pawn's side wins.\n"
         "#ifndef VELTRANE_EVAL_KPK_BITBASE_H\n#define VELTRANE_EVAL_KPK_BITBASE_H\n\n#include <cstdint>\n\n"
         "#include \"eval/bitbase.h\"\n\n";
  out << "constexpr std::uint32_t KPKBitbase[Bitbases::MAX_INDEX / 32] = {\n";
  write_words(out, kpk_words(), 8, "", 8);
  out << "};\n\n#endif\n";
  return out.str();
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (argc > 3 || (what != "magics" && what != "kpk")) {
    std::cerr << "usage: veltrane_gen_tables magics|kpk [FILE]\n";
    return 2;
  }
  Bitboards::init();
  const std::string text = what == "magics" ? magics_header() : kpk_header();
  if (argc < 3) {
    std::cout << text;
    return std::cout.flush() ? 0 : 1;
  }
  std::ofstream file(argv[2], std::ios::binary);
  file << text;
  if (!file.flush()) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
