// The deterministic maths of all the generated art: elementary functions from + - * / and sqrt
// only (no libm call whose last bits differ between libraries or CPUs; sqrt is correctly rounded
// everywhere), hashes and value noise, and the 8x8 ordered dither. Accurate to a few ulps over
// the ranges the art uses.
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
// The smoothstep of t in [0, 1], and of x between the edges e0 and e1.
inline double Smooth(double t) { return t * t * (3 - 2 * t); }
inline double Smooth(double e0, double e1, double x) { return Smooth(Clamp((x - e0) / (e1 - e0), 0, 1)); }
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

// a raised to a whole power by squaring (specular exponents).
inline double PowInt(double a, int n) {
  double r = 1;
  while (n > 0) {
    if (n & 1) r *= a;
    a *= a;
    n >>= 1;
  }
  return r;
}

// --- Noise ------------------------------------------------------------------------------------
// Two lattices, each the seed of the pictures made from it: the stills' 2D white noise and the
// animations' 3D hash (x, y and the frame).

inline std::uint32_t Mix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// White noise in [0, 1) (the stills).
inline double Hash(int x, int y, std::uint32_t seed) {
  const std::uint32_t h =
      Mix32(static_cast<std::uint32_t>(x) * 0x9e3779b1u ^ Mix32(static_cast<std::uint32_t>(y) * 0x85ebca77u ^ seed));
  return (h >> 8) / 16777216.0;
}

// 32 hashed bits of a lattice point (the animations).
inline std::uint32_t Hash3(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
  std::uint32_t h = seed * 0x9E3779B1u;
  h ^= static_cast<std::uint32_t>(x) * 0x85EBCA77u;
  h = (h << 13) | (h >> 19);
  h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
  h = (h << 17) | (h >> 15);
  h ^= static_cast<std::uint32_t>(z) * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}
inline double Unit(std::uint32_t h) { return (h >> 8) * (1.0 / 16777216.0); }

// Value noise: lattice(ix, iy) in [0, 1) at the integer points, smoothstep-blended between them.
template <class Lattice>
double LatticeNoise(double x, double y, const Lattice& lattice) {
  const double fx = Floor(x), fy = Floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double tx = Smooth(x - fx), ty = Smooth(y - fy);
  return Mix(Mix(lattice(ix, iy), lattice(ix + 1, iy), tx), Mix(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), tx), ty);
}

// The stills' smooth noise in [0, 1), and its octaves (each 2.03 times the frequency, half the
// weight), normalised.
inline double ValueNoise(double x, double y, std::uint32_t seed) {
  return LatticeNoise(x, y, [seed](int ix, int iy) { return Hash(ix, iy, seed); });
}
inline double Fbm(double x, double y, int octaves, std::uint32_t seed) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ValueNoise(x, y, seed + 977u * o);
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

// The animations' noise in [0, 1): 3D (the third axis is time), and its octaves (each twice the
// frequency, half the weight), normalised.
inline double Noise3(double x, double y, double z, std::uint32_t seed) {
  const double fz = Floor(z);
  const auto iz = static_cast<std::int32_t>(fz);
  double c[2];
  for (int k = 0; k < 2; ++k) {
    c[k] = LatticeNoise(x, y, [&](int ix, int iy) { return Unit(Hash3(ix, iy, iz + k, seed)); });
  }
  return Mix(c[0], c[1], Smooth(z - fz));
}
inline double Noise2(double x, double y, std::uint32_t seed) { return Noise3(x, y, 0.0, seed); }
inline double Fbm3(double x, double y, double z, int octaves, std::uint32_t seed) {
  double sum = 0, weight = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += weight * Noise3(x, y, z, seed + static_cast<std::uint32_t>(o) * 101u);
    total += weight;
    weight *= 0.5;
    x *= 2;
    y *= 2;
    z *= 2;
  }
  return sum / total;
}
// Per-pixel grain in [0, 1) of an animation frame.
inline double Grain(int x, int y, int frame, std::uint32_t seed) { return Unit(Hash3(x, y, frame, seed)); }

// --- Ordered dither ---------------------------------------------------------------------------

// The threshold in [0, 1) of the 8x8 Bayer matrix at (x, y): (index + 0.5) / 64, the index taken
// by interleaving the bits of x ^ y and y.
inline double Bayer(int x, int y) {
  int v = 0;
  for (int bit = 2; bit >= 0; --bit) {
    const int bx = (x >> (2 - bit)) & 1, by = (y >> (2 - bit)) & 1;
    v |= ((bx ^ by) << (2 * bit + 1)) | (by << (2 * bit));
  }
  return (v + 0.5) / 64.0;
}

}  // namespace datagen::dm
