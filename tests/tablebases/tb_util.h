// Helpers of the tablebase tests: where the shared tables are, setting up a
// position from a list of pieces on squares, walking all (or a sample of the)
// legal placements of some material, and small file utilities for fixtures.
#ifndef VELTRANE_TESTS_TABLEBASES_TB_UTIL_H
#define VELTRANE_TESTS_TABLEBASES_TB_UTIL_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "shared_data.h"

namespace tbtest {

// Directory of the shared Syzygy tables.
inline std::string syzygy_dir() { return SharedData::path("syzygy"); }

#define REQUIRE_SYZYGY() SKIP_WITHOUT_SHARED("syzygy/KQvK.rtbw")

// True under the sanitizer build, where sweeps are cut down.
inline bool sanitized() { return std::getenv("VELTRANE_SANITIZE") != nullptr; }

// FEN of pieces pcs standing on squares sqs, side stm to move, no rights.
inline std::string fen_of(const std::vector<Piece>& pcs, const std::vector<int>& sqs, Color stm) {
  char board[64];
  for (char& c : board) c = 0;
  for (std::size_t i = 0; i < pcs.size(); ++i) board[sqs[i]] = PieceToChar[pcs[i]];
  std::string fen;
  for (int r = 7; r >= 0; --r) {
    int empty = 0;
    for (int f = 0; f < 8; ++f) {
      char c = board[r * 8 + f];
      if (!c) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += char('0' + empty);
    if (r) fen += '/';
  }
  return fen + (stm == WHITE ? " w - - 0 1" : " b - - 0 1");
}

// True when the placement is a legal position: distinct squares, no pawn on a
// back rank, and the side not to move not in check.
inline bool legal_placement(const std::vector<Piece>& pcs, const std::vector<int>& sqs, Color stm,
                            Position& pos, StateInfo& st) {
  Bitboard seen = 0;
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    if (seen & (Bitboard(1) << sqs[i])) return false;
    seen |= Bitboard(1) << sqs[i];
    int r = sqs[i] >> 3;
    if (type_of(pcs[i]) == PAWN && (r == 0 || r == 7)) return false;
  }
  pos.set(fen_of(pcs, sqs, stm), false, &st, nullptr);
  Color them = Color(stm ^ 1);
  return !(pos.attackers_to(pos.square(them, KING)) & pos.pieces(stm));
}

// Calls visit on every legal position of the material pcs, with either side to
// move.
inline void for_each_position(const std::vector<Piece>& pcs, const std::function<void(Position&)>& visit) {
  const std::size_t n = pcs.size();
  std::uint64_t total = 1;
  for (std::size_t i = 0; i < n; ++i) total *= 64;
  std::vector<int> sqs(n);
  StateInfo st;
  Position pos;
  for (std::uint64_t code = 0; code < total; ++code) {
    std::uint64_t c = code;
    for (std::size_t i = 0; i < n; ++i, c >>= 6) sqs[i] = int(c & 63);
    for (Color stm : {WHITE, BLACK})
      if (legal_placement(pcs, sqs, stm, pos, st)) visit(pos);
  }
}

// Calls visit on count legal positions of the material pcs drawn at random
// (a fixed seed, so every run sees the same sample).
inline void for_sample_positions(const std::vector<Piece>& pcs, int count,
                                 const std::function<void(Position&)>& visit) {
  std::mt19937_64 rng(0x5EED + pcs.size());
  std::vector<int> sqs(pcs.size());
  StateInfo st;
  Position pos;
  for (int found = 0; found < count;) {
    for (int& s : sqs) s = int(rng() & 63);
    Color stm = Color(rng() & 1);
    if (legal_placement(pcs, sqs, stm, pos, st)) {
      visit(pos);
      ++found;
    }
  }
}

// The whole content of a file.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes to path.
inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh empty directory under the system's temporary directory.
inline std::string make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "veltrane-tb-XXXXXX").string();
  const char* d = mkdtemp(tmpl.data());
  return d ? d : "";
}

}  // namespace tbtest

#endif
