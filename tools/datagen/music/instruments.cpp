#include "music/instruments.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "formats/module.h"
#include "music/dsp.h"

namespace music {
namespace {

using dsp::Exp;
using dsp::SinTurns;

constexpr double kRateC1 = 2756.25;
constexpr double kRateC2 = 5512.5;
constexpr double kRateC3 = 11025.0;

// Words of each fixed-size sample.
constexpr std::size_t kHalfBeatWords = 3960;  // 240 ms at the drum rate: one sample per two rows
constexpr std::size_t kSnareWords = 3300;
constexpr std::size_t kCrashWords = 14333;
constexpr std::size_t kPluckBassWords = 2315;
constexpr std::size_t kStabWords = 5512;
constexpr std::size_t kBellWords = 12128;
constexpr std::size_t kPluckWords = 3860;
constexpr std::size_t kRiserWords = 10584;
constexpr std::size_t kRestWords = 16;

// Loop geometry: the periodic part starts `pre` words in; the header loop starts 8 words later
// (the chip starts 4 earlier and its interpolator reads a word either side) and the sample ends
// 16 words after the loop (the loader zeroes the last 10.5).
constexpr std::size_t kLoopLead = 8;
constexpr std::size_t kLoopTail = 16;
constexpr std::size_t LoopedWords(std::size_t pre, std::size_t period) { return pre + kLoopLead + period + kLoopTail; }

constexpr std::size_t kSubPre = 64, kSubPeriod = 168;
constexpr std::size_t kReesePre = 200, kReesePeriod = 4200;
constexpr std::size_t kPadPre = 2000, kPadPeriod = 12600;
constexpr std::size_t kLeadPre = 3400, kLeadPeriod = 6720;
constexpr std::size_t kLeadHighPre = 1700, kLeadHighPeriod = 3360;
constexpr std::size_t kAtmosPre = 5600;
// The drone's loop: the largest multiple of 42 words (one C3 cycle) that fits in `words`; the
// words after the loop continue the period.
constexpr std::size_t AtmosPeriod(std::size_t words) { return (words - kAtmosPre - kLoopLead - kLoopTail) / 42 * 42; }

ModuleSample OneShot(const char* name, std::vector<double> x, double peak) {
  dsp::Normalize(x, peak);
  return ModuleSample{name, WordsToBytes(dsp::ToWords(x)), 0, 0, 64};
}

ModuleSample Looped(const char* name, std::vector<double> x, std::size_t pre, std::size_t period, double peak) {
  dsp::Normalize(x, peak);
  return ModuleSample{name, WordsToBytes(dsp::ToWords(x)), static_cast<std::uint16_t>(pre + kLoopLead),
                      static_cast<std::uint16_t>(period), 64};
}

// Raised-cosine fade of the last `fade` words before the final `silent` words, which are zero.
void EndFade(std::vector<double>& x, std::size_t fade, std::size_t silent = 16) {
  const std::size_t n = x.size();
  for (std::size_t i = 0; i < silent && i < n; ++i) x[n - 1 - i] = 0;
  for (std::size_t i = 0; i < fade; ++i) {
    const std::size_t at = n - silent - fade + i;
    const double g = 0.5 + 0.5 * SinTurns(0.25 + 0.5 * static_cast<double>(i + 1) / static_cast<double>(fade));
    x[at] *= g;
  }
}

// Smooth rise from 0 to 1 over `len` words.
double Rise(std::size_t n, std::size_t len) {
  if (n >= len) return 1.0;
  return 0.5 - 0.5 * SinTurns(0.25 + 0.5 * static_cast<double>(n) / static_cast<double>(len));
}

// Cycles of an equal-tempered interval over a loop whose root completes `root_cycles`.
std::uint64_t IntervalCycles(std::uint64_t root_cycles, int semitones) {
  const double c = static_cast<double>(root_cycles) * dsp::Exp2(semitones / 12.0);
  return static_cast<std::uint64_t>(c + 0.5);
}

double Lowpass4(double f, double fc) {
  const double r = f / fc;
  return 1.0 / std::sqrt(1.0 + r * r * r * r);
}

// --- Drums (at the G-3 rate) ---------------------------------------------------------------------

struct DrumKit {
  double rate;
  std::vector<double> kick, snare, hat, open_hat;
};

DrumKit MakeDrums() {
  DrumKit k;
  k.rate = NoteRate(kDrumRoot);
  const double r = k.rate;
  const auto len = static_cast<std::size_t>(0.5 * r);
  {
    dsp::Noise noise(0x4B1C4u);
    dsp::Biquad click;
    click.Lowpass(2500, r, 0.7);
    k.kick.resize(len);
    double phase = 0;
    for (std::size_t n = 0; n < len; ++n) {
      const double t = static_cast<double>(n) / r;
      const double f = 46.0 + 120.0 * Exp(-t / 0.028) + 200.0 * Exp(-t / 0.004);
      phase += f / r;
      const double body = SinTurns(phase) * Exp(-t / 0.13) * Rise(n, 16);
      const double c = click.Step(noise.Next()) * Exp(-t / 0.003) * 0.6;
      k.kick[n] = dsp::Saturate(1.8 * body + c);
    }
  }
  {
    dsp::Noise noise(0x5A4Eu);
    dsp::Biquad band, high;
    band.Bandpass(2200, r, 0.7);
    high.Highpass(5000, r, 0.7);
    k.snare.resize(len);
    double p1 = 0, p2 = 0;
    for (std::size_t n = 0; n < len; ++n) {
      const double t = static_cast<double>(n) / r;
      p1 += (185.0 + 40.0 * Exp(-t / 0.01)) / r;
      p2 += 332.0 / r;
      const double tone = 0.7 * SinTurns(p1) * Exp(-t / 0.055) + 0.35 * SinTurns(p2) * Exp(-t / 0.035);
      const double w = noise.Next();
      // Three close bursts give the noise a clap-like front.
      const double burst = (t < 0.03) ? 0.6 + 0.4 * SinTurns(t / 0.01) : 1.0;
      const double nz = (0.9 * band.Step(w) + 0.5 * high.Step(w)) * Exp(-t / 0.085) * burst;
      k.snare[n] = dsp::Saturate(1.2 * (tone + 1.3 * nz)) * Rise(n, 8);
    }
  }
  auto hat = [&](double decay, std::uint32_t seed) {
    dsp::Noise noise(seed);
    dsp::Biquad hp1, hp2, bp;
    hp1.Highpass(6500, r, 0.7);
    hp2.Highpass(6500, r, 0.7);
    bp.Bandpass(7800, r, 2.0);
    std::vector<double> h(len);
    for (std::size_t n = 0; n < len; ++n) {
      const double t = static_cast<double>(n) / r;
      const double w = noise.Next();
      const double s = hp2.Step(hp1.Step(w)) + 0.6 * bp.Step(w);
      h[n] = s * Exp(-t / decay) * Rise(n, 6);
    }
    return h;
  };
  k.hat = hat(0.022, 0x4A7u);
  k.open_hat = hat(0.16, 0x09E4u);
  return k;
}

std::vector<double> Mix(std::size_t words, double rate,
                        std::initializer_list<std::tuple<const std::vector<double>*, double, double>> parts) {
  std::vector<double> x(words, 0.0);
  for (const auto& [src, gain, at_s] : parts) {
    const auto off = static_cast<std::size_t>(at_s * rate + 0.5);
    for (std::size_t n = off; n < words && n - off < src->size(); ++n) x[n] += gain * (*src)[n - off];
  }
  return x;
}

// --- Pitched -------------------------------------------------------------------------------------

std::vector<double> SubBass() {
  // C1: 84 words a cycle at the C-1 rate; the loop holds two cycles.
  dsp::Periodic per(kSubPeriod);
  per.AddPartial(2, 1.0, 0.0);
  per.AddPartial(4, 0.22, 0.25);
  per.AddPartial(6, 0.08, 0.0);
  std::vector<double> x(LoopedWords(kSubPre, kSubPeriod));
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = per[n] * Rise(n, 40);
  return x;
}

// A plucked saw: harmonic h decays faster the higher it is, like a closing low-pass.
std::vector<double> PluckSaw(std::size_t words, double rate, std::uint64_t words_per_cycle, double body_decay,
                             double filter_base, double filter_slope, double bright, double drive) {
  std::vector<double> x(words, 0.0);
  const double f0 = rate / static_cast<double>(words_per_cycle);
  const int harmonics = static_cast<int>(0.45 * rate / f0);
  for (int h = 1; h <= harmonics; ++h) {
    const double amp = (h == 1 ? 1.3 : 1.0) / h * Lowpass4(h * f0, bright);
    const double decay = filter_base + filter_slope * h;  // 1/s
    const double step = Exp(-decay / rate);
    double env = amp;
    for (std::size_t n = 0; n < words; ++n) {
      x[n] += env * dsp::SinRatio(static_cast<std::uint64_t>(h) * n, words_per_cycle);
      env *= step;
    }
  }
  for (std::size_t n = 0; n < words; ++n) {
    const double t = static_cast<double>(n) / rate;
    x[n] = dsp::Saturate(drive * x[n]) * Exp(-t / body_decay) * Rise(n, 10);
  }
  EndFade(x, static_cast<std::size_t>(0.03 * rate));
  return x;
}

std::vector<double> Reese() {
  // Two saws at C2 (42 words a cycle at the C-1 rate), 100 and 101 cycles per loop, over a sine
  // an octave down; the upper harmonics swell and fade once per loop.
  dsp::Periodic per(kReesePeriod);
  dsp::Noise rnd(0x12EE5u);
  const double fc_cycles = 650.0 / kRateC1 * kReesePeriod;
  for (std::uint64_t voice : {100u, 101u, 99u}) {
    const double vg = voice == 100 ? 1.0 : 0.7;
    for (std::uint64_t h = 1; h * voice < kReesePeriod * 45 / 100; ++h) {
      const double amp = vg / static_cast<double>(h) * Lowpass4(static_cast<double>(h * voice), fc_cycles);
      per.AddMovingPartial(h * voice, amp, 0.5 * (rnd.Next() + 1), 1, h > 2 ? 0.45 : 0.0, 0.25);
    }
  }
  per.AddPartial(50, 1.1, 0.0);
  std::vector<double> x(LoopedWords(kReesePre, kReesePeriod));
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = dsp::Saturate(0.9 * per[n]) * Rise(n, 60);
  return x;
}

// Open-voiced chord of detuned saws, low-passed, each partial slowly breathing.
std::vector<double> Pad(bool minor, std::uint32_t seed) {
  constexpr std::uint64_t kRoot = 300;  // C3: 42 words a cycle at the C-2 rate
  dsp::Periodic per(kPadPeriod);
  dsp::Noise rnd(seed);
  const int third = minor ? 15 : 16;
  const double fc_cycles = 1100.0 / kRateC2 * kPadPeriod;
  const double limit = 0.42 * kPadPeriod;
  struct Tone {
    int semis;
    double gain;
  };
  for (const Tone& tone : {Tone{0, 1.0}, Tone{7, 0.8}, Tone{12, 0.7}, Tone{third, 0.6}, Tone{19, 0.3}}) {
    const std::uint64_t c = IntervalCycles(kRoot, tone.semis);
    for (int dv = -1; dv <= 1; ++dv) {
      const std::uint64_t cv = c - 1 + static_cast<std::uint64_t>(dv + 1);
      for (std::uint64_t h = 1; static_cast<double>(h * cv) < limit; ++h) {
        const double amp = tone.gain / static_cast<double>(h) * Lowpass4(static_cast<double>(h * cv), fc_cycles);
        per.AddMovingPartial(h * cv, amp, 0.5 * (rnd.Next() + 1), 1 + (h % 2), 0.35, 0.5 * (rnd.Next() + 1));
      }
    }
  }
  std::vector<double> x(LoopedWords(kPadPre, kPadPeriod));
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = per[n] * Rise(n, 1400);
  return x;
}

std::vector<double> Stab(bool minor) {
  // C3 chord at the C-3 rate, two saws a tone, the filter closing fast.
  const double rate = kRateC3;
  std::vector<double> x(kStabWords, 0.0);
  const int third = minor ? 3 : 4;
  const int tones[] = {0, 7, 12, 12 + third};
  const double f_root = rate / 84.0;
  std::vector<double> fc(kStabWords);
  for (std::size_t n = 0; n < kStabWords; ++n) fc[n] = 350.0 + 3800.0 * Exp(-static_cast<double>(n) / rate / 0.07);
  for (int i = 0; i < 4; ++i) {
    for (double detune : {0.997, 1.003}) {
      const double f = f_root * dsp::Exp2(tones[i] / 12.0) * detune;
      for (int h = 1; h * f < 0.45 * rate; ++h) {
        double ph = 0;
        const double inc = h * f / rate;
        for (std::size_t n = 0; n < kStabWords; ++n) {
          x[n] += (1.0 / h) * Lowpass4(h * f, fc[n]) * SinTurns(ph);
          ph += inc;
          if (ph >= 1.0) ph -= 1.0;
        }
      }
    }
  }
  for (std::size_t n = 0; n < kStabWords; ++n) {
    const double t = static_cast<double>(n) / rate;
    x[n] = dsp::Saturate(0.5 * x[n]) * Exp(-t / 0.22) * Rise(n, 20);
  }
  EndFade(x, 400);
  return x;
}

// A periodic lead: `cycles` per loop, partial amplitudes from `harmonic_amp`, vibrato `vib_cycles`
// per loop whose depth grows over the first `pre` words and then stays, so it is periodic after.
std::vector<double> Lead(std::size_t pre, std::size_t period, std::uint64_t cycles, double rate,
                         const std::function<double(int)>& harmonic_amp, double second_voice_gain, double rise_words) {
  const std::uint64_t vib_cycles = 3;
  const double depth = 0.006;
  const double f0 = rate * static_cast<double>(cycles) / static_cast<double>(period);
  const int harmonics = static_cast<int>(0.45 * rate / f0);
  std::vector<double> amps(static_cast<std::size_t>(harmonics) + 1, 0.0);
  for (int h = 1; h <= harmonics; ++h) amps[static_cast<std::size_t>(h)] = harmonic_amp(h);
  std::vector<double> x(LoopedWords(pre, period), 0.0);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double vib_depth = depth * Rise(n, pre * 3 / 4);
    const double vib = -static_cast<double>(cycles) * vib_depth / (2.0 * dsp::kPi * vib_cycles) *
                       SinTurns(static_cast<double>((vib_cycles * n) % period) / static_cast<double>(period) + 0.25);
    const double th1 = static_cast<double>((cycles * n) % period) / static_cast<double>(period) + vib;
    const double th2 = static_cast<double>(((cycles + 1) * n) % period) / static_cast<double>(period) + vib;
    double s = 0;
    for (int h = 1; h <= harmonics; ++h) {
      const double a = amps[static_cast<std::size_t>(h)];
      if (a == 0) continue;
      s += a * (SinTurns(h * th1) + second_voice_gain * SinTurns(h * th2 + 0.13 * h));
    }
    x[n] = s * Rise(n, static_cast<std::size_t>(rise_words));
  }
  return x;
}

std::vector<double> Bell() {
  // C5 (21 words a cycle at the C-3 rate) with inharmonic partials, each with its own decay.
  const double rate = kRateC3;
  const double f0 = rate / 21.0;
  struct Partial {
    double ratio, amp, decay_s;
  };
  const Partial partials[] = {{1.0, 1.0, 1.1},    {1.0032, 0.5, 1.0}, {2.0, 0.45, 0.55}, {2.76, 0.4, 0.4},
                              {4.07, 0.22, 0.22}, {5.43, 0.15, 0.14}, {0.5, 0.25, 0.9}};
  std::vector<double> x(kBellWords, 0.0);
  for (const Partial& p : partials) {
    const double f = f0 * p.ratio;
    if (f > 0.45 * rate) continue;
    const double step = Exp(-1.0 / (p.decay_s * rate));
    double env = p.amp, ph = 0;
    for (std::size_t n = 0; n < kBellWords; ++n) {
      x[n] += env * SinTurns(ph);
      env *= step;
      ph += f / rate;
      if (ph >= 1.0) ph -= 1.0;
    }
  }
  for (std::size_t n = 0; n < kBellWords; ++n) x[n] *= Rise(n, 12);
  EndFade(x, 1500);
  return x;
}

std::vector<double> Riser() {
  // One bar of noise through a band-pass climbing from 200 Hz to 2.4 kHz, growing louder.
  const double rate = kRateC2;
  dsp::Noise noise(0x715E2u);
  std::vector<double> x(kRiserWords);
  dsp::Biquad bp;
  for (std::size_t n = 0; n < kRiserWords; ++n) {
    const double u = static_cast<double>(n) / static_cast<double>(kRiserWords);
    if (n % 32 == 0) bp.Bandpass(200.0 * dsp::Exp2(3.6 * u), rate, 2.5);
    x[n] = bp.Step(noise.Next()) * (0.05 + 0.95 * u * u);
  }
  EndFade(x, 400);
  return x;
}

std::vector<double> Atmos(std::size_t words) {
  // A D-minor-coloured drone on C3 (42 words a cycle at the C-2 rate) with a ninth and an
  // eleventh, many slowly beating voices, and a band of quiet random partials as wind.
  const std::size_t period = AtmosPeriod(words);
  const std::uint64_t root = period / 42;
  dsp::Periodic per(period);
  dsp::Noise rnd(0xA7305u);
  const double fc_cycles = 800.0 / kRateC2 * static_cast<double>(period);
  const double limit = 0.4 * static_cast<double>(period);
  struct Tone {
    int semis;
    double gain;
  };
  for (const Tone& tone : {Tone{-12, 0.7}, Tone{0, 1.0}, Tone{7, 0.7}, Tone{14, 0.35}, Tone{15, 0.45}, Tone{17, 0.2}}) {
    const std::uint64_t c = IntervalCycles(root, tone.semis);
    for (std::uint64_t cv : {c - 2, c, c + 3}) {
      for (std::uint64_t h = 1; static_cast<double>(h * cv) < limit; ++h) {
        const double amp = tone.gain / static_cast<double>(h * h) * Lowpass4(static_cast<double>(h * cv), fc_cycles);
        per.AddMovingPartial(h * cv, amp, 0.5 * (rnd.Next() + 1), 1 + rnd.NextBits() % 3, 0.5, 0.5 * (rnd.Next() + 1));
      }
    }
  }
  const double lo = 300.0 / kRateC2 * static_cast<double>(period);
  const double hi = 1800.0 / kRateC2 * static_cast<double>(period);
  for (int i = 0; i < 90; ++i) {
    const double u = 0.5 * (rnd.Next() + 1);
    const auto c = static_cast<std::uint64_t>(lo + (hi - lo) * u);
    per.AddMovingPartial(c, 0.05, 0.5 * (rnd.Next() + 1), 1 + rnd.NextBits() % 4, 0.9, 0.5 * (rnd.Next() + 1));
  }
  std::vector<double> x(words);
  for (std::size_t n = 0; n < words; ++n) x[n] = per[n] * Rise(n, kAtmosPre - 200);
  return x;
}

}  // namespace

double NoteRate(int k) {
  const double ip = formats::module::PitchForNote(k);
  return 44100.0 * dsp::Exp2((ip - 0xE000) / 4096.0);
}

std::size_t FixedSampleWords() {
  return 5 * kHalfBeatWords + kSnareWords + kCrashWords + LoopedWords(kSubPre, kSubPeriod) + kPluckBassWords +
         LoopedWords(kReesePre, kReesePeriod) + 2 * LoopedWords(kPadPre, kPadPeriod) + 2 * kStabWords +
         LoopedWords(kLeadPre, kLeadPeriod) + LoopedWords(kLeadHighPre, kLeadHighPeriod) + kBellWords + kPluckWords +
         kRiserWords + kRestWords;
}

std::vector<ModuleSample> BuildSamples(std::size_t atmos_words) {
  if (atmos_words < kAtmosMinWords || atmos_words > kAtmosMaxWords) {
    throw std::invalid_argument("music: " + std::to_string(atmos_words) + " words left for the drone, need " +
                                std::to_string(kAtmosMinWords) + " to " + std::to_string(kAtmosMaxWords));
  }
  std::vector<ModuleSample> s;
  s.reserve(kUsedSamples);

  const DrumKit kit = MakeDrums();
  const double r = kit.rate;
  const double hat2 = 0.12;  // the second 16th of a half beat
  const double kDrumPeak = 0.95;
  std::vector<std::vector<double>> drums = {
      Mix(kHalfBeatWords, r, {{&kit.kick, 1.0, 0}, {&kit.hat, 0.3, hat2}}),
      Mix(kHalfBeatWords, r, {{&kit.open_hat, 0.55, 0}, {&kit.hat, 0.3, hat2}}),
      Mix(kHalfBeatWords, r, {{&kit.kick, 0.9, 0}, {&kit.snare, 0.75, 0}, {&kit.hat, 0.3, hat2}}),
      Mix(kHalfBeatWords, r, {{&kit.kick, 1.0, 0}}),
      Mix(kSnareWords, r, {{&kit.snare, 0.8, 0}}),
      Mix(kHalfBeatWords, r, {{&kit.hat, 0.45, 0}, {&kit.hat, 0.3, hat2}}),
  };
  // One gain for the whole kit keeps the hits balanced against each other.
  double kit_max = 0;
  for (auto& d : drums) {
    EndFade(d, 240);
    for (double v : d) kit_max = std::max(kit_max, std::abs(v));
  }
  const char* drum_names[] = {"kick+hat", "open hat", "kick+snare", "kick", "snare", "hats"};
  for (std::size_t i = 0; i < drums.size(); ++i) {
    for (double& v : drums[i]) v *= kDrumPeak / kit_max;
    s.push_back(ModuleSample{drum_names[i], WordsToBytes(dsp::ToWords(drums[i])), 0, 0, 64});
  }
  {
    // The crash is authored at the C-3 rate: noise and dense metallic partials over a kick.
    const double rate = kRateC3;
    dsp::Noise noise(0xC2A5u);
    dsp::Biquad hp, bp;
    hp.Highpass(3200, rate, 0.7);
    bp.Bandpass(4300, rate, 1.2);
    std::vector<double> x(kCrashWords, 0.0);
    for (std::size_t n = 0; n < kCrashWords; ++n) {
      const double t = static_cast<double>(n) / rate;
      const double w = noise.Next();
      x[n] = (hp.Step(w) + 0.6 * bp.Step(w)) * (0.35 * Exp(-t / 0.5) + 0.4 * Exp(-t / 0.06)) * Rise(n, 20);
    }
    // The kick, resampled from the drum rate.
    for (std::size_t n = 0; n < kCrashWords; ++n) {
      const double src = static_cast<double>(n) * r / rate;
      const auto i = static_cast<std::size_t>(src);
      if (i + 1 >= kit.kick.size()) break;
      const double fr = src - static_cast<double>(i);
      x[n] += 0.9 * (kit.kick[i] + (kit.kick[i + 1] - kit.kick[i]) * fr);
    }
    EndFade(x, 800);
    s.push_back(OneShot("crash", std::move(x), 0.95));
  }
  s.push_back(Looped("sub bass", SubBass(), kSubPre, kSubPeriod, 0.95));
  s.push_back(OneShot("pluck bass", PluckSaw(kPluckBassWords, kRateC2, 84, 0.32, 6.0, 2.2, 2500, 1.6), 0.95));
  s.push_back(Looped("reese", Reese(), kReesePre, kReesePeriod, 0.95));
  s.push_back(Looped("pad minor", Pad(true, 0xAD01u), kPadPre, kPadPeriod, 0.95));
  s.push_back(Looped("pad major", Pad(false, 0xAD02u), kPadPre, kPadPeriod, 0.95));
  s.push_back(OneShot("stab minor", Stab(true), 0.95));
  s.push_back(OneShot("stab major", Stab(false), 0.95));
  {
    // C4 at the C-3 rate: 42 words a cycle, 160 cycles a loop; square plus a detuned saw.
    const double fc = 2400.0, f0 = kRateC3 / 42.0;
    auto amp = [&](int h) { return (h % 2 ? 1.0 : 0.35) / h * Lowpass4(h * f0, fc); };
    s.push_back(Looped("lead", Lead(kLeadPre, kLeadPeriod, 160, kRateC3, amp, 0.6, 120), kLeadPre, kLeadPeriod, 0.95));
  }
  {
    // C4 at the C-2 rate: 21 words a cycle, 160 cycles a loop; a soft saw.
    const double fc = 1800.0, f0 = kRateC2 / 21.0;
    auto amp = [&](int h) { return 1.0 / h * Lowpass4(h * f0, fc); };
    s.push_back(Looped("lead high", Lead(kLeadHighPre, kLeadHighPeriod, 160, kRateC2, amp, 0.8, 90), kLeadHighPre,
                       kLeadHighPeriod, 0.95));
  }
  s.push_back(OneShot("bell", Bell(), 0.95));
  s.push_back(OneShot("pluck", PluckSaw(kPluckWords, kRateC3, 42, 0.2, 8.0, 1.5, 4000, 1.4), 0.95));
  s.push_back(OneShot("riser", Riser(), 0.95));
  s.push_back(Looped("atmos", Atmos(atmos_words), kAtmosPre, AtmosPeriod(atmos_words), 0.95));
  s.push_back(ModuleSample{"rest", std::vector<std::uint8_t>(kRestWords * 2, 0), 0, 0, 64});
  return s;
}

}  // namespace music
