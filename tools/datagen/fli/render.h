// The rendered animations' toolkit: the deterministic maths of dmath.h and colour ramps for 6-bit
// palettes.
#pragma once

#include <cstdint>

#include "dmath.h"
#include "fli/encoder.h"

namespace fli::render {

using datagen::dm::Bayer;
using datagen::dm::Clamp;
using datagen::dm::Cos;
using datagen::dm::Fbm3;
using datagen::dm::Grain;
using datagen::dm::Hash3;
using datagen::dm::kPi;
using datagen::dm::Noise2;
using datagen::dm::Noise3;
using datagen::dm::PowInt;
using datagen::dm::Sin;
using datagen::dm::Smooth;
using datagen::dm::Sqrt;

struct Rgb {
  double r, g, b;  // 0-63
};
// Writes entries [first, first + count) of palette with a ramp through the stops (t from 0 to 1
// across the range, stops at even spacing).
void Ramp(Palette& palette, int first, int count, const Rgb* stops, int stop_count);
void SetEntry(Palette& palette, int i, Rgb c);

}  // namespace fli::render
