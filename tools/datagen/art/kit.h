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
// The top edge of a ragged tree line, one y per column: pointed firs and round crowns of
// varied heights standing on `base`, their tops between base - hi and base - lo, with leafy
// raggedness along the edge.
std::vector<double> TreeTops(double base, double lo, double hi, std::uint32_t seed);
// The region below a per-column edge (one y per column), closed down to `bottom`.
Path Under(const std::vector<double>& top, double bottom = H + 4);
// For a shape facing right (a face in profile), each covered pixel's distance to the nearest
// point of the shape's right-hand edge within `reach` rows; uncovered pixels get 0. Light that
// falls off with it models the head's roundness with contours parallel to the profile.
std::vector<float> DistanceToFront(const Mask& m, int reach = 40);
// The Earth seen from space, a globe of radius r at (cx, cy) lit from the direction (lx, ly)
// on screen (a unit vector towards the light, z towards the viewer making up the rest): dark
// seas, paler land, white cloud streaming in bands and swirls, and a thin bright atmosphere
// hugging the lit limb. The night side stays black.
void PaintEarth(Tone& t, double cx, double cy, double r, double lx, double ly, std::uint32_t seed);
// A crater of radius r at (cx, cy), foreshortened vertically by `squash`, lit from the left:
// its inner left wall in shadow, the inner right wall and the outer left rim catching light.
void Crater(Tone& t, double cx, double cy, double r, double squash, double depth = 1.0);
// Points of an ellipse outline (for polygons that need rotation).
Pts EllipsePts(double cx, double cy, double rx, double ry, double angle = 0, int n = 48);
// Rotates points about (cx, cy).
Pts Rotate(const Pts& p, double cx, double cy, double angle);

// The finished tone and its quantiser as a picture recipe; the tone is computed once.
PictureRecipe ToneRecipe(Tone t, Quantiser q, const Palette& pal, Fixed fixed = {}, MergeRule m = {});

}  // namespace datagen::art
