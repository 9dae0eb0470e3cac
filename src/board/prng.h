// The pseudo-random generator shared by the magic search, the Zobrist keys
// and the skill level: a 64-bit xorshift with a multiplied output
// (xorshift64 star). Deterministic for a given seed.
#ifndef VELTRANE_BOARD_PRNG_H
#define VELTRANE_BOARD_PRNG_H

#include <cstdint>

class PRNG {
 public:
  // Starts the sequence of a non-zero seed.
  explicit PRNG(std::uint64_t seed) : s(seed) {}

  // The next draw, converted to the requested integer type.
  template <typename T> T rand() { return T(rand64()); }

  // The AND of three draws: about one bit in eight set.
  template <typename T> T sparse_rand() { return T(rand64() & rand64() & rand64()); }

  // The inner state (for checking the generator).
  std::uint64_t state() const { return s; }

 private:
  std::uint64_t rand64() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }

  std::uint64_t s;
};

#endif
