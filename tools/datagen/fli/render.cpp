/*
 * Fills palette entries from colours in floating point: a ramp blends neighbouring stops and
 * stores each blend through the same clamping and rounding as a single entry.
 */
#include "fli/render.h"

namespace fli::render {

using datagen::dm::Mix;

void SetEntry(Palette& palette, int i, Rgb c) {
  auto q = [](double v) { return static_cast<std::uint8_t>(static_cast<int>(Clamp(v, 0, 63) + 0.5)); };
  palette[i * 3] = q(c.r);
  palette[i * 3 + 1] = q(c.g);
  palette[i * 3 + 2] = q(c.b);
}

void Ramp(Palette& palette, int first, int count, const Rgb* stops, int stop_count) {
  for (int k = 0; k < count; ++k) {
    const double t = count > 1 ? static_cast<double>(k) / (count - 1) : 0.0;
    const double s = t * (stop_count - 1);
    int j = static_cast<int>(s);
    // The last entry lands exactly on the last stop; stepping back one segment keeps j + 1 in
    // range. With three stops, s = 2 becomes j = 1, f = 1.
    if (j >= stop_count - 1) j = stop_count - 2;
    const double f = stop_count > 1 ? s - j : 0.0;
    const Rgb& a = stops[j];
    const Rgb& b = stops[stop_count > 1 ? j + 1 : j];
    SetEntry(palette, first + k, {Mix(a.r, b.r, f), Mix(a.g, b.g, f), Mix(a.b, b.b, f)});
  }
}

}  // namespace fli::render
