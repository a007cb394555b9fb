#include "picture.h"

namespace datagen {

void Ramp(Palette& pal, int first, int last, const std::vector<Rgb>& keys) {
  const int n = last - first;
  if (keys.empty()) return;
  for (int i = 0; i <= n; ++i) {
    if (keys.size() == 1 || n == 0) {
      pal[first + i] = keys.front();
      continue;
    }
    // Position along the key list in fixed point, so the ramp is exact integer arithmetic.
    const int segs = static_cast<int>(keys.size()) - 1;
    const int pos = i * segs * 1024 / n;
    const int k = pos / 1024 < segs ? pos / 1024 : segs - 1;
    const int f = pos - k * 1024;
    const Rgb& a = keys[k];
    const Rgb& b = keys[k + 1];
    auto mix = [f](int u, int v) { return static_cast<std::uint8_t>((u * (1024 - f) + v * f + 512) / 1024); };
    pal[first + i] = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
  }
}

}  // namespace datagen
