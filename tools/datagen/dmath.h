// Elementary functions from + - * / and sqrt only, so the artwork does not depend on which
// libm code path a CPU selects. Accurate to a few ulps over the ranges the art uses.
#pragma once

#include <cmath>
#include <cstdint>

namespace datagen::dm {

inline constexpr double kPi = 3.14159265358979323846;

inline double Floor(double x) {
  const double t = static_cast<double>(static_cast<std::int64_t>(x));
  return t > x ? t - 1 : t;
}
inline double Clamp(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }
inline double Sqrt(double x) { return x <= 0 ? 0 : std::sqrt(x); }  // IEEE: exact rounding
inline double Smooth(double e0, double e1, double x) {
  const double t = Clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
}
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }

inline double Sin(double x) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2] and use an odd Taylor series.
  double k = Floor(x / (2 * kPi) + 0.5);
  x -= k * 2 * kPi;
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  double term = x, sum = x;
  for (int n = 1; n < 12; ++n) {
    term *= -x2 / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}
inline double Cos(double x) { return Sin(x + kPi / 2); }

inline double Exp(double x) {
  if (x < -700) return 0;
  // e^x = 2^k * e^r with |r| <= ln2/2.
  const double ln2 = 0.69314718055994530942;
  const double k = Floor(x / ln2 + 0.5);
  const double r = x - k * ln2;
  double term = 1, sum = 1;
  for (int n = 1; n < 20; ++n) {
    term *= r / n;
    sum += term;
  }
  double p = 1;
  const int ik = static_cast<int>(k);
  for (int i = 0; i < (ik < 0 ? -ik : ik); ++i) p *= 2;
  return ik < 0 ? sum / p : sum * p;
}

inline double Atan(double x) {
  // atan(x) = 2 atan(x / (1 + sqrt(1 + x^2))) halves the argument; then a series.
  bool inv = false;
  double s = 1;
  if (x < 0) {
    x = -x;
    s = -1;
  }
  if (x > 1) {
    x = 1 / x;
    inv = true;
  }
  double y = x / (1 + Sqrt(1 + x * x));
  y = y / (1 + Sqrt(1 + y * y));  // now |y| <= tan(pi/16)
  const double y2 = y * y;
  double term = y, sum = y;
  for (int n = 1; n < 14; ++n) {
    term *= -y2;
    sum += term / (2 * n + 1);
  }
  double a = 4 * sum;
  if (inv) a = kPi / 2 - a;
  return s * a;
}
inline double Atan2(double y, double x) {
  if (x > 0) return Atan(y / x);
  if (x < 0) return y >= 0 ? Atan(y / x) + kPi : Atan(y / x) - kPi;
  return y > 0 ? kPi / 2 : y < 0 ? -kPi / 2 : 0;
}

}  // namespace datagen::dm
