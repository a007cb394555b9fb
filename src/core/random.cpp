/*
 * Draws pseudo-random numbers from one shared seed, so an extra call shifts later results.
 */
#include "core/random.h"

#include "rtl/rtl.h"

std::uint32_t RandSeed = 0;

std::uint16_t Random(std::uint16_t n) {
  rtl::Charge(pc::Cost::kRandom);
  RandSeed = RandSeed * 134775813u + 1u;
  if (n == 0) return 0;
  return static_cast<std::uint16_t>((RandSeed >> 16) % n);
}

int RandomOtherThan(int previous, std::uint16_t n) {
  int p;
  // Ends only if n exceeds 1 when previous is 0.
  do {
    p = Random(n);
  } while (p == previous);
  return p;
}
