// Helpers shared by the picture groups: glows, gradients, silhouettes and the step from a
// finished tone field to a PictureRecipe.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "art/canvas.h"
#include "art/scenes.h"
#include "dmath.h"

namespace datagen::art {

using Pts = std::vector<std::pair<double, double>>;

// t += strength * exp(-(d / radius)^2) around (cx, cy); ry scales the vertical radius.
void Glow(Tone& t, double cx, double cy, double radius, double strength, double ry_scale = 1.0);
// Darkens towards the corners.
void Vignette(Tone& t, double amount);
// Vertical gradient from `top` at y0 to `bottom` at y1 (clamped beyond).
void Gradient(Tone& t, double top, double bottom, double y0 = 0, double y1 = H);
// Adds fractal noise of the given scale (pixels) and amplitude.
void Texture(Tone& t, double scale, double amp, std::uint32_t seed, int octaves = 4);
// A ridge line from x = -4 to 324: base height plus noise; closed down to the bottom.
Path Ridge(double base, double amp, double scale, std::uint32_t seed, double bottom = H + 4);
// Points of an ellipse outline (for polygons that need rotation).
Pts EllipsePts(double cx, double cy, double rx, double ry, double angle = 0, int n = 48);
// Rotates points about (cx, cy).
Pts Rotate(const Pts& p, double cx, double cy, double angle);

// The finished tone and its quantiser as a picture recipe; the tone is computed once.
PictureRecipe ToneRecipe(Tone t, Quantiser q, const Palette& pal, Fixed fixed = {}, MergeRule m = {});

}  // namespace datagen::art
