#include "fli/render.h"

#include <cmath>

namespace fli::render {

double Sin(double a) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2] by symmetry, and sum the odd series to x^15.
  const double two_pi = 2 * kPi;
  a -= two_pi * static_cast<double>(static_cast<std::int64_t>(a / two_pi));
  if (a > kPi) a -= two_pi;
  if (a < -kPi) a += two_pi;
  if (a > kPi / 2) a = kPi - a;
  if (a < -kPi / 2) a = -kPi - a;
  const double x2 = a * a;
  double term = a, sum = a;
  for (int k = 1; k <= 7; ++k) {
    term = -term * x2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double Cos(double a) { return Sin(a + kPi / 2); }

double Sqrt(double v) { return v > 0 ? std::sqrt(v) : 0.0; }

double PowInt(double a, int n) {
  double r = 1;
  while (n > 0) {
    if (n & 1) r *= a;
    a *= a;
    n >>= 1;
  }
  return r;
}

std::uint32_t Hash(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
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

namespace {
double Lattice(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
  return (Hash(x, y, z, seed) >> 8) * (1.0 / 16777216.0);
}
std::int32_t Floor(double v) {
  const auto i = static_cast<std::int32_t>(v);
  return v < i ? i - 1 : i;
}
double Mix(double a, double b, double t) { return a + (b - a) * t; }
}  // namespace

double Noise2(double x, double y, std::uint32_t seed) { return Noise3(x, y, 0.0, seed); }

double Noise3(double x, double y, double z, std::uint32_t seed) {
  const std::int32_t xi = Floor(x), yi = Floor(y), zi = Floor(z);
  const double tx = Smooth(x - xi), ty = Smooth(y - yi), tz = Smooth(z - zi);
  double c[2];
  for (int k = 0; k < 2; ++k) {
    const double a = Mix(Lattice(xi, yi, zi + k, seed), Lattice(xi + 1, yi, zi + k, seed), tx);
    const double b = Mix(Lattice(xi, yi + 1, zi + k, seed), Lattice(xi + 1, yi + 1, zi + k, seed), tx);
    c[k] = Mix(a, b, ty);
  }
  return Mix(c[0], c[1], tz);
}

double Fbm3(double x, double y, double z, int octaves, std::uint32_t seed) {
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

double Bayer(int x, int y) {
  // Bit-interleaved index of the 8x8 Bayer matrix.
  int v = 0;
  for (int bit = 2; bit >= 0; --bit) {
    const int bx = (x >> (2 - bit)) & 1, by = (y >> (2 - bit)) & 1;
    v |= ((bx ^ by) << (2 * bit + 1)) | (by << (2 * bit));
  }
  return (v + 0.5) / 64.0;
}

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
    if (j >= stop_count - 1) j = stop_count - 2;
    const double f = stop_count > 1 ? s - j : 0.0;
    const Rgb& a = stops[j];
    const Rgb& b = stops[stop_count > 1 ? j + 1 : j];
    SetEntry(palette, first + k, {Mix(a.r, b.r, f), Mix(a.g, b.g, f), Mix(a.b, b.b, f)});
  }
}

}  // namespace fli::render
