/*
 * Generates and shapes waveforms as doubles, ending in 16-bit words. One sine table, filled on
 * first use, feeds the partials of Periodic as well as the coefficients of both filter classes.
 * Noise and the filters carry state from call to call, so their output depends on the order of
 * calls, and setting new coefficients keeps a filter's history.
 */
#include "music/dsp.h"

#include <algorithm>
#include <array>

namespace music::dsp {
namespace {

constexpr int kTableBits = 16;
constexpr std::size_t kTableSize = std::size_t{1} << kTableBits;

// sin(x) for |x| <= pi/2 by its Taylor series to x^21 (error far below 1e-12).
double SinPoly(double x) {
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int k = 1; k <= 10; ++k) {
    // Each term comes from the one before, so no powers or factorials are computed. For k = 1 the
    // divisor is 2 * 3 = 6, giving -x^3/6.
    term = -term * x2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

const std::vector<double>& Table() {
  static const std::vector<double> table = [] {
    // The extra entry repeats the first one, so interpolation in the last interval can read t[i +
    // 1].
    std::vector<double> t(kTableSize + 1);
    for (std::size_t i = 0; i <= kTableSize; ++i) {
      // Fold the angle into [-pi/2, pi/2] by quadrant symmetry.
      const std::size_t q = i % kTableSize;
      double turns = static_cast<double>(q) / static_cast<double>(kTableSize);  // [0, 1)
      // For 0.7 turns this gives -0.3, and the last fold gives -0.2, which has the same sine.
      if (turns > 0.5) turns -= 1.0;                                            // (-0.5, 0.5]
      if (turns > 0.25) turns = 0.5 - turns;
      if (turns < -0.25) turns = -0.5 - turns;
      t[i] = SinPoly(2.0 * kPi * turns);
    }
    return t;
  }();
  return table;
}

}  // namespace

double SinTurns(double x) {
  // Reduce to [0, 1) without floor(): the integer part of a double cast is exact here.
  double f = x - static_cast<double>(static_cast<std::int64_t>(x));
  // The cast truncates toward zero, so a negative x leaves a negative fraction: -0.25 becomes
  // 0.75.
  if (f < 0) f += 1.0;
  const double pos = f * static_cast<double>(kTableSize);
  std::size_t i = static_cast<std::size_t>(pos);
  // A tiny negative x can round up to exactly 1.0 above. The index then stays in the table and
  // frac becomes 1.
  if (i >= kTableSize) i = kTableSize - 1;
  const double frac = pos - static_cast<double>(i);
  const auto& t = Table();
  return t[i] + (t[i + 1] - t[i]) * frac;
}

double SinRatio(std::uint64_t k, std::uint64_t n) {
  // n must not be zero, since the remainder is an integer operation.
  return SinTurns(static_cast<double>(k % n) / static_cast<double>(n));
}

double Exp(double x) {
  if (x < -700) return 0.0;
  // Capping here keeps the result finite, as e^700 still fits in a double.
  if (x > 700) x = 700;
  constexpr double kLn2 = 0.69314718055994530942;
  double kf = x / kLn2;
  std::int64_t k = static_cast<std::int64_t>(kf);
  // Turns truncation into floor so that r is not negative. For x = -1, k goes from -1 to -2, r is
  // about 0.386, and 1.472 * 0.25 gives about 0.368.
  if (kf < 0 && static_cast<double>(k) != kf) --k;
  const double r = x - static_cast<double>(k) * kLn2;  // [0, ln 2)
  double term = 1.0, sum = 1.0;
  for (int i = 1; i <= 18; ++i) {
    term = term * r / static_cast<double>(i);
    sum += term;
  }
  double scale = 1.0;
  if (k >= 0) {
    for (std::int64_t i = 0; i < k; ++i) scale *= 2.0;
  } else {
    for (std::int64_t i = 0; i < -k; ++i) scale *= 0.5;
  }
  return sum * scale;
}

double Exp2(double x) { return Exp(x * 0.69314718055994530942); }

double Saturate(double x) {
  if (x > 3.0) return 1.0;
  if (x < -3.0) return -1.0;
  // At x = 3 this is 108 / 108 = 1, so it meets the limits above without a step.
  return x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
}

std::uint32_t Noise::NextBits() {
  // A zero state would stay zero for good, which is why the constructor replaces a zero seed.
  std::uint32_t s = state_;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  state_ = s;
  return s;
}

double Noise::Next() { return static_cast<double>(NextBits()) / 2147483648.0 - 1.0; }

void Svf::Set(double cutoff_hz, double rate_hz, double damping) {
  double c = cutoff_hz / rate_hz;
  c = std::min(c, 0.24);  // keeps the Chamberlin form stable
  // This is 2 sin(pi * cutoff / rate), as half of c is taken in turns. At the 0.24 cap it is about
  // 1.37.
  f_ = 2.0 * SinTurns(c / 2.0);
  q_ = damping;
}

void Svf::Step(double in) {
  // The order matters: low uses the previous band, high uses the new low, and band uses the new
  // high.
  low += f_ * band;
  high = in - low - q_ * band;
  band += f_ * high;
}

void Periodic::AddPartial(std::uint64_t cycles, double amp, double phase_turns) {
  const std::uint64_t n = buf_.size();
  const double ph = phase_turns - static_cast<double>(static_cast<std::int64_t>(phase_turns));
  for (std::uint64_t i = 0; i < n; ++i) {
    // Taking the remainder in integers keeps the angle exact however far i runs, so the end of the
    // buffer meets its start.
    buf_[i] += amp * SinTurns(static_cast<double>((cycles * i) % n) / static_cast<double>(n) + ph);
  }
}

void Periodic::AddMovingPartial(std::uint64_t cycles, double amp, double phase_turns, std::uint64_t lfo_cycles,
                                double depth, double lfo_phase) {
  const std::uint64_t n = buf_.size();
  const double ph = phase_turns - static_cast<double>(static_cast<std::int64_t>(phase_turns));
  for (std::uint64_t i = 0; i < n; ++i) {
    // The amplitude swings between amp * (1 - depth) and amp * (1 + depth). It also completes
    // whole cycles, so the loop stays seamless.
    const double a =
        amp * (1.0 + depth * SinTurns(static_cast<double>((lfo_cycles * i) % n) / static_cast<double>(n) + lfo_phase));
    buf_[i] += a * SinTurns(static_cast<double>((cycles * i) % n) / static_cast<double>(n) + ph);
  }
}

void Normalize(std::vector<double>& x, double peak) {
  double m = 0;
  for (double v : x) m = std::max(m, v < 0 ? -v : v);
  if (m <= 0) return;
  const double g = peak / m;
  for (double& v : x) v *= g;
}

std::vector<std::int16_t> ToWords(const std::vector<double>& x) {
  std::vector<std::int16_t> w(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double v = x[i] * 32767.0;
    // The cast below truncates, so half a step is added away from zero first. An input of 1.0
    // becomes 32767.5 and is then clamped to 32767.
    v = v < 0 ? v - 0.5 : v + 0.5;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    w[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(v));
  }
  return w;
}

void Biquad::Set(double b0, double b1, double b2, double a0, double a1, double a2) {
  // Dividing by a0 once here saves a division on every Step.
  b0_ = b0 / a0;
  b1_ = b1 / a0;
  b2_ = b2 / a0;
  a1_ = a1 / a0;
  a2_ = a2 / a0;
}

void Biquad::Lowpass(double cutoff_hz, double rate_hz, double q) {
  const double w = cutoff_hz / rate_hz;
  // w is in turns per sample, and a quarter turn ahead of the sine is the cosine. q must not be
  // zero.
  const double sn = SinTurns(w), cs = SinTurns(w + 0.25);
  const double alpha = sn / (2.0 * q);
  // The gain is 1 at zero frequency, so a steady level passes unchanged.
  Set((1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
}

void Biquad::Highpass(double cutoff_hz, double rate_hz, double q) {
  const double w = cutoff_hz / rate_hz;
  const double sn = SinTurns(w), cs = SinTurns(w + 0.25);
  const double alpha = sn / (2.0 * q);
  // Here the gain is 0 at zero frequency and 1 at half the sample rate.
  Set((1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
}

void Biquad::Bandpass(double centre_hz, double rate_hz, double q) {
  const double w = centre_hz / rate_hz;
  const double sn = SinTurns(w), cs = SinTurns(w + 0.25);
  const double alpha = sn / (2.0 * q);
  // The gain peaks at 1 at the centre whatever q is, so q changes only the width.
  Set(alpha, 0, -alpha, 1 + alpha, -2 * cs, 1 - alpha);
}

double Biquad::Step(double in) {
  const double y = b0_ * in + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
  // The older values must be moved before the newer ones are overwritten.
  x2_ = x1_;
  x1_ = in;
  y2_ = y1_;
  y1_ = y;
  return y;
}

}  // namespace music::dsp
