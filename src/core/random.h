// The program's random numbers: one 32-bit LCG from seed 0, never seeded from the clock, so
// every run makes the same choices.
#pragma once

#include <cstdint>

#include "rtl/rtl.h"

extern std::uint32_t RandSeed;

// seed := seed * 134775813 + 1; returns (seed div 65536) mod n (0 for n = 0). Inline, so that
// the division by a constant n becomes a multiplication at the call site.
inline std::uint16_t Random(std::uint16_t n) {
  rtl::Charge(pc::Cost::kRandom);
  RandSeed = RandSeed * 134775813u + 1u;
  if (n == 0) return 0;
  return static_cast<std::uint16_t>((RandSeed >> 16) % n);
}
// Random(n) drawn again until it differs from `previous` (one draw when `previous` is not in
// 0 .. n - 1): the scenes' "never the same twice in a row".
int RandomOtherThan(int previous, std::uint16_t n);
