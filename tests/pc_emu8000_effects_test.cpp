// The effects processor's reverb and chorus, measured by their impulse responses with the
// driver's own preset tables written into the effects-program words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "music/awe.h"
#include "pc/emu8000/effects.h"

namespace {

using pc::emu8000::Chorus;
using pc::emu8000::InitWords;
using pc::emu8000::Reverb;

constexpr double kRate = 44100;

InitWords ReverbWords(int preset) {
  InitWords w{};
  for (std::size_t k = 0; k < awe::ReverbTargets.size(); ++k) {
    const std::uint8_t t = awe::ReverbTargets[k];
    w[t >> 5][t & 31] = awe::ReverbTable[static_cast<std::size_t>(preset)][k];
  }
  return w;
}

struct Response {
  std::vector<float> l, r;
};

// n samples of the effect's answer to a unit impulse on its send bus.
template <typename Effect>
Response Impulse(Effect& fx, std::size_t n) {
  Response out{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  std::vector<float> in(n, 0.0f);
  in[0] = 1.0f;
  for (std::size_t at = 0; at < n; at += pc::emu8000::kMaxBlock) {
    const std::size_t m = std::min(pc::emu8000::kMaxBlock, n - at);
    fx.Process(in.data() + at, out.l.data() + at, out.r.data() + at, m);
  }
  return out;
}

// Wet energy per channel over dry energy per channel for a centred voice (pan 80h) whose send
// is `send`, in dB.
double WetToDryDb(const Response& h, int send) {
  double e = 0;
  for (std::size_t i = 0; i < h.l.size(); ++i) e += h.l[i] * h.l[i] + h.r[i] * h.r[i];
  e /= 2;
  const double dry = ((128.0 / 255) * (128.0 / 255) + (127.0 / 255) * (127.0 / 255)) / 2;
  const double s = send / 255.0;
  return 10 * std::log10(s * s * e / dry);
}

// The same ratio for a steady sound: low-passed noise (energy below about 3 kHz, as in music),
// which a moving fractional tap passes whole.
template <typename Effect>
double NoiseWetToDryDb(Effect& fx, int send) {
  const std::size_t n = static_cast<std::size_t>(3 * kRate), skip = static_cast<std::size_t>(0.2 * kRate);
  std::vector<float> in(n), l(n, 0.0f), r(n, 0.0f);
  std::uint32_t seed = 12345;
  float low = 0;
  for (float& x : in) {
    seed = seed * 1664525u + 1013904223u;
    low += 0.35f * ((static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) - low);
    x = low;
  }
  for (std::size_t at = 0; at < n; at += pc::emu8000::kMaxBlock) {
    const std::size_t m = std::min(pc::emu8000::kMaxBlock, n - at);
    fx.Process(in.data() + at, l.data() + at, r.data() + at, m);
  }
  double e_in = 0, e_out = 0;
  for (std::size_t i = skip; i < n; ++i) {
    e_in += in[i] * in[i];
    e_out += (l[i] * l[i] + r[i] * r[i]) / 2;
  }
  const double dry = ((128.0 / 255) * (128.0 / 255) + (127.0 / 255) * (127.0 / 255)) / 2;
  const double s = send / 255.0;
  return 10 * std::log10(s * s * (e_out / e_in) / dry);
}

// Arrival (ms) of the first sample within 20 dB of the channel's loudest.
double FirstArrivalMs(const std::vector<float>& h) {
  float peak = 0;
  for (float x : h) peak = std::max(peak, std::fabs(x));
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (std::fabs(h[i]) >= 0.1f * peak) return 1000.0 * static_cast<double>(i) / kRate;
  }
  return -1;
}

// Reverberation time from the Schroeder decay of both channels: twice the time from -5 dB to
// -35 dB.
double T30(const Response& h) {
  std::vector<double> tail(h.l.size() + 1, 0.0);
  for (std::size_t i = h.l.size(); i-- > 0;) tail[i] = tail[i + 1] + h.l[i] * h.l[i] + h.r[i] * h.r[i];
  auto when = [&](double db) {
    for (std::size_t i = 0; i < h.l.size(); ++i) {
      if (10 * std::log10(tail[i] / tail[0]) <= db) return static_cast<double>(i) / kRate;
    }
    return -1.0;
  };
  return 2 * (when(-35) - when(-5));
}

struct ReverbCase {
  const char* name;
  int preset;
  double first_left_ms, first_right_ms;
  double t30_s;
};

// The sheet's targets: pre-delay 5/8/10 ms for the rooms, 15/25 ms for the halls, about none for
// the plate; decay 0.5/0.8/1.1 s, 1.8/2.5 s, 1.8 s (1.5-2 s); the delays one echo at 115 ms with a few
// repeats (-8 dB each), the panning one starting left and answering right.
const ReverbCase kReverbCases[] = {
    {"Room1", 0, 5, 5.35, 0.5},   {"Room2", 1, 8, 8.56, 0.8},        {"Room3", 2, 10, 10.7, 1.1},
    {"Hall1", 3, 15, 16.05, 1.8}, {"Hall2", 4, 25, 26.75, 2.5},      {"Plate", 5, 1, 1.07, 1.8},
    {"Delay", 6, 115, 115, 0.87}, {"PanningDelay", 7, 115, 230, -1},
};

class ReverbPreset : public ::testing::TestWithParam<ReverbCase> {};

TEST_P(ReverbPreset, ImpulseResponseMatchesItsTable) {
  const ReverbCase& c = GetParam();
  Reverb reverb;
  reverb.Configure(ReverbWords(c.preset));
  const Response h = Impulse(reverb, static_cast<std::size_t>(4.5 * kRate));
  // Full send: wet as loud as dry; the show's send of 40h: 12 dB below.
  EXPECT_NEAR(WetToDryDb(h, 0xFF), 0.0, 0.5);
  EXPECT_NEAR(WetToDryDb(h, 0x40), -12.0, 0.5);
  EXPECT_NEAR(FirstArrivalMs(h.l), c.first_left_ms, 0.5);
  EXPECT_NEAR(FirstArrivalMs(h.r), c.first_right_ms, 0.5);
  if (c.t30_s > 0) {
    EXPECT_NEAR(T30(h), c.t30_s, 0.1 * c.t30_s);
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, ReverbPreset, ::testing::ValuesIn(kReverbCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReverbPreset, RoomsReflectEarlyAndStronglyAndTheTailStaysQuietAfter) {
  // Room 1's taps (levels F, A, 5) land within 25 ms and carry about half the wet energy; a
  // silent bus after the impulse leaves nothing ringing once the tail has died away.
  Reverb reverb;
  reverb.Configure(ReverbWords(0));
  const Response h = Impulse(reverb, static_cast<std::size_t>(4.5 * kRate));
  double early = 0, total = 0, last_second = 0;
  for (std::size_t i = 0; i < h.l.size(); ++i) {
    const double e = h.l[i] * h.l[i];
    total += e;
    if (i < static_cast<std::size_t>(0.025 * kRate)) early += e;
    if (i >= h.l.size() - static_cast<std::size_t>(kRate)) last_second += e;
  }
  EXPECT_NEAR(early / total, 0.5, 0.1);
  EXPECT_LT(10 * std::log10(last_second / total), -60.0);
}

struct ChorusCase {
  const char* name;
  int preset;
  double delay_ms;  // the left tap's centre
};

const ChorusCase kChorusCases[] = {
    {"Chorus1", 0, 23.0},  {"Chorus2", 1, 18.0}, {"Chorus3", 2, 18.0},    {"Chorus4", 3, 14.0},
    {"Feedback", 4, 28.0}, {"Flanger", 5, 25.0}, {"ShortDelay", 6, 64.0}, {"ShortDelayFeedback", 7, 64.0},
};

class ChorusPreset : public ::testing::TestWithParam<ChorusCase> {};

TEST_P(ChorusPreset, ReturnsOnTheReverbsScaleAtItsDelay) {
  const ChorusCase& c = GetParam();
  const auto& row = awe::ChorusTable[static_cast<std::size_t>(c.preset)];
  InitWords w{};
  w[2][9] = static_cast<std::uint16_t>(row[0]);
  w[2][12] = static_cast<std::uint16_t>(row[1]);
  w[3][3] = static_cast<std::uint16_t>(row[2]);
  Chorus chorus;
  chorus.Configure(w, row[3], row[4]);
  EXPECT_NEAR(NoiseWetToDryDb(chorus, 0xFF), 0.0, 1.5);
  Chorus fresh;
  fresh.Configure(w, row[3], row[4]);
  EXPECT_NEAR(NoiseWetToDryDb(fresh, 0x0A), -28.1, 1.5);
  chorus.Clear();
  const Response h = Impulse(chorus, static_cast<std::size_t>(kRate));
  // The modulation moves the tap by up to (depth / 255) x 3 ms.
  const double depth_ms = (row[2] & 0xFF) / 255.0 * 3.0;
  const double first = FirstArrivalMs(h.l);
  EXPECT_GE(first, c.delay_ms - 0.1);
  EXPECT_LE(first, c.delay_ms + depth_ms + 0.1);
  EXPECT_NEAR(FirstArrivalMs(h.r), first + row[3] / 256.0 / kRate * 1000.0, depth_ms + 0.1);
}

INSTANTIATE_TEST_SUITE_P(Presets, ChorusPreset, ::testing::ValuesIn(kChorusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
