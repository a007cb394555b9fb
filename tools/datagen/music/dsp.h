// Deterministic signal building blocks for the music's samples. Everything here uses only IEEE
// additions, multiplications and divisions (no libm), so the samples come out bit-identical on
// every machine: a sine table built from a polynomial, exp/exp2 by range reduction, an integer
// noise generator, and a state-variable filter whose coefficient comes from our own sine.
#pragma once

#include <cstdint>
#include <vector>

namespace music::dsp {

inline constexpr double kPi = 3.14159265358979323846;

// sin(2 pi x) for any x, from a 65536-entry table with linear interpolation.
double SinTurns(double x);
// sin(2 pi k / n) exactly periodic in k: uses (k mod n) so a partial with an integer number of
// cycles over n samples repeats bit for bit.
double SinRatio(std::uint64_t k, std::uint64_t n);
double Exp(double x);
double Exp2(double x);
// Soft saturation, odd and smooth, about tanh for |x| < 3.
double Saturate(double x);

// Uniform noise in [-1, 1) from a 32-bit xorshift generator.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  double Next();
  std::uint32_t NextBits();

 private:
  std::uint32_t state_;
};

// Chamberlin state-variable filter (two-pole): low, band and high outputs of one step.
class Svf {
 public:
  // cutoff in Hz, rate in samples per second, q: damping (2 = none, small = resonant).
  void Set(double cutoff_hz, double rate_hz, double damping);
  void Step(double in);
  double low = 0, band = 0, high = 0;

 private:
  double f_ = 0.1, q_ = 1.0;
};

// A one-period buffer built from sinusoids that each complete a whole number of cycles over
// `period` samples, so tiling it is seamless.
class Periodic {
 public:
  explicit Periodic(std::size_t period) : buf_(period, 0.0) {}
  // Adds amp * sin(2 pi (cycles n / period + phase)).
  void AddPartial(std::uint64_t cycles, double amp, double phase_turns);
  // Adds a partial whose amplitude follows 1 + depth * sin(2 pi (lfo_cycles n / period + lfo_phase)).
  void AddMovingPartial(std::uint64_t cycles, double amp, double phase_turns, std::uint64_t lfo_cycles, double depth,
                        double lfo_phase);
  std::size_t period() const { return buf_.size(); }
  double operator[](std::size_t n) const { return buf_[n % buf_.size()]; }
  const std::vector<double>& data() const { return buf_; }

 private:
  std::vector<double> buf_;
};

// Scales a buffer so its largest magnitude is `peak` (a silent buffer stays silent).
void Normalize(std::vector<double>& x, double peak);
// Converts to 16-bit words with rounding and clamping.
std::vector<std::int16_t> ToWords(const std::vector<double>& x);

}  // namespace music::dsp

namespace music::dsp {

// Second-order section in direct form I with RBJ cookbook coefficients (our own sine).
class Biquad {
 public:
  void Lowpass(double cutoff_hz, double rate_hz, double q);
  void Highpass(double cutoff_hz, double rate_hz, double q);
  void Bandpass(double centre_hz, double rate_hz, double q);
  double Step(double in);

 private:
  void Set(double b0, double b1, double b2, double a0, double a1, double a2);
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace music::dsp
