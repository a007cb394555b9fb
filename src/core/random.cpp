/*
 * Holds the shared seed and redraws immediate repeats.
 */
#include "core/random.h"

#include "rtl/rtl.h"

std::uint32_t RandSeed = 0;

int RandomOtherThan(int previous, std::uint16_t n) {
  int p;
  // Ends for previous 0 only if n exceeds 1.
  do {
    p = Random(n);
  } while (p == previous);
  return p;
}
