/*
 * Evaluates a human outline at one point by folding body parts into a running distance, negative
 * inside. Each part is joined to the result so far with its own rounding width, so changing the
 * order of the joins can change the shape. Y grows downwards.
 */
#include "figure.h"

#include <algorithm>

#include "dmath.h"

namespace datagen {

double Capsule(double px, double py, double ax, double ay, double bx, double by, double ra, double rb) {
  const double vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  // Projects the point onto the axis and holds it between the ends; a and b must differ, or this
  // divides zero by zero. Halfway along, radii 1 and 3 give 2, so a point 3 from the axis is at
  // distance 1.
  const double t = dm::Clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0, 1);
  const double dx = wx - vx * t, dy = wy - vy * t;
  return dm::Sqrt(dx * dx + dy * dy) - (ra + (rb - ra) * t);
}

double SmoothMin(double a, double b, double k) {
  // h is 1 where a equals b, lowering the result by k / 4, and 0 once they differ by k or more,
  // leaving the plain minimum. k must be above zero.
  const double h = dm::Clamp(k - (a - b < 0 ? b - a : a - b), 0, k) / k;
  return std::min(a, b) - h * h * k * 0.25;
}

double Figure(double x, double y, double fx, double fy, double lift) {
  const double px = x - fx, py = y - fy;  // py < 0 above the soles
  // The arm's angle from straight down in radians, from 0.18 at rest to 0.68 fully lifted.
  const double arm = 0.18 + 0.5 * lift, sa = dm::Sin(arm), ca = dm::Cos(arm);
  const double tilt = 0.9 * lift;
  double d =
      dm::Sqrt((px - tilt) * (px - tilt) / (2.5 * 2.5) + (py + 30.6 - 0.3 * lift) * (py + 30.6 - 0.3 * lift) / 9.6) *
          2.6 -
      2.6;
  d = SmoothMin(d, Capsule(px, py, 0.4 * tilt, -27.8, 0, -25.5, 1.1, 1.3), 1.0);
  // Shoulders and the coat, falling from them to below the knees.
  d = SmoothMin(d, Capsule(px, py, -3.3, -24.6, 3.3, -24.6, 1.5, 1.5), 1.2);
  d = SmoothMin(d, Capsule(px, py, 0, -24.0, 0, -16.0, 3.8, 3.3), 1.5);
  d = SmoothMin(d, Capsule(px, py, 0, -16.0, 0, -9.5, 3.4, 3.9), 1.0);
  // Legs below the coat, feet drooping as the ground falls away.
  for (int side : {-1, 1}) {
    const double sway = side * (0.3 + 0.5 * lift);
    d = SmoothMin(d, Capsule(px, py, side * 1.5, -11, side * 1.3 + sway, -1.2, 1.45, 0.95), 0.6);
    d = SmoothMin(d, Capsule(px, py, side * 1.3 + sway, -1.2, side * (2.4 + lift) + sway, -0.2 + 0.9 * lift, 0.8, 0.6),
                  0.4);
    // The arms, from the shoulder out and down; the hands slightly open.
    const double sx = side * 3.9, sy = -24.2;
    const double ex = sx + side * 6.2 * sa, ey = sy + 6.2 * ca;
    // The forearm takes 1.3 times the angle, so the elbow bends outwards.
    const double hx = ex + side * 5.6 * dm::Sin(arm * 1.3), hy = ey + 5.6 * dm::Cos(arm * 1.3);
    d = SmoothMin(d, Capsule(px, py, sx, sy, ex, ey, 1.35, 1.05), 0.8);
    d = SmoothMin(d, Capsule(px, py, ex, ey, hx, hy, 1.0, 0.8), 0.5);
    d = SmoothMin(d, Capsule(px, py, hx, hy, hx + side * 0.5, hy + 1.6, 0.9, 0.6), 0.5);
  }
  return d;
}

}  // namespace datagen
