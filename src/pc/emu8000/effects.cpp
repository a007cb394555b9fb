// Software stand-ins for the effects processor. Its program is unpublished; these effects take
// from the written words what is known of them (which factory reverb program, its early tap
// levels, echo mode; chorus feedback, delay, depth and rate; the equaliser rows) and build
// credible effects from a tapped delay line, damped combs, all-passes, a modulated delay line and
// two shelving filters. Both returns are on one scale: full send gives as much wet energy as dry.
#include "pc/emu8000/effects.h"

#include <algorithm>
#include <cmath>

namespace pc::emu8000 {
namespace {

constexpr float kRate = 44100.0f;
constexpr float kPi = 3.14159265358979f;

std::uint16_t Word(const InitWords& init, std::uint8_t target) { return init[target >> 5][target & 31]; }

// Comb and all-pass lengths (samples), mutually prime, the right channel slightly longer.
constexpr std::array<std::size_t, 8> kCombLengths = {1116, 1277, 1422, 1557, 1139, 1300, 1445, 1580};
constexpr std::array<std::size_t, 4> kAllPassLengths = {556, 341, 579, 364};
constexpr float kAllPassGain = 0.5f;
constexpr std::size_t kEchoDelay = 5072;  // 115 ms
constexpr float kEchoFeedback = 0.4f;
// The early reflection pattern: the taps' times (ms) before scaling, the first one at the
// pre-delay; the right channel hears each tap a little later, which widens the image.
constexpr std::array<float, 6> kTapMs = {11, 22, 44, 71, 104, 143};
constexpr float kRightTapStretch = 1.07f;
// The damped combs lose their highs faster than their lows, so the tail's broadband decay is
// shorter than the low-frequency decay their feedback is set for: this stretch makes the
// measured T30 match the program's time.
constexpr float kDecayStretch = 1.28f;

// The factory programs, told apart by the words they write: decay (word 1 low byte), output mix
// (word 0 low byte) and damping (word 12), and what each sounds like here.
struct Program {
  std::uint8_t decay, mix;
  std::uint16_t word12;
  ReverbCharacter sound;
};
constexpr Program kPrograms[] = {
    {0x50, 0x88, 0x4416, {5, 0.5f, 0.35f, 0.45f, 0.5f}},   // Room 1
    {0x58, 0x88, 0x4448, {8, 0.8f, 0.3f, 0.6f, 0.4f}},     // Room 2
    {0x60, 0x88, 0x4416, {10, 1.1f, 0.3f, 0.75f, 0.35f}},  // Room 3
    {0x70, 0x88, 0x4448, {15, 1.8f, 0.25f, 0.9f, 0.25f}},  // Hall 1
    {0x70, 0x88, 0x44C3, {25, 2.5f, 0.3f, 1.0f, 0.2f}},    // Hall 2
    {0x70, 0xFF, 0x4448, {1, 1.75f, 0.08f, 0.3f, 0.15f}},  // Plate
    {0x70, 0xFF, 0x4400, {115, 0, 0, 0, 1, true, false}},  // Delay
    {0x90, 0xFF, 0x4400, {115, 0, 0, 0, 1, true, true}},   // Panning delay
};

// Energy of a damped comb's impulse response (its output: the input delayed, then repeated
// through feedback g and the one-pole low-pass of coefficient d): the mean over frequency of
// 1 / (1 - g^2 |H(w)|^2), |H|^2 = (1 - d)^2 / (1 - 2 d cos w + d^2).
double CombEnergy(double g, double d) {
  constexpr int kSteps = 512;
  double sum = 0;
  for (int k = 0; k <= kSteps; ++k) {
    const double w = 3.14159265358979 * k / kSteps;
    const double h2 = (1 - d) * (1 - d) / (1 - 2 * d * std::cos(w) + d * d);
    const double f = 1.0 / (1.0 - g * g * h2);
    sum += (k == 0 || k == kSteps) ? f / 2 : f;
  }
  return sum / kSteps;
}

}  // namespace

Reverb::Reverb() : line_(kLine, 0.0f), echo_(2 * kEchoDelay, 0.0f) {
  for (std::size_t i = 0; i < combs_.size(); ++i) combs_[i].line.assign(kCombLengths[i], 0.0f);
  for (std::size_t i = 0; i < allpasses_.size(); ++i) {
    allpasses_[i].line.assign(kAllPassLengths[i], 0.0f);
  }
  InitWords none{};
  Configure(none);
}

void Reverb::Configure(const InitWords& init) {
  // A known program by its decay, mix and damping words; any other set of words plays as a room
  // whose decay follows the decay byte (50h 0.5 s, 60h 1.1 s, 70h 1.8 s), its echo mode and
  // ping-pong read from the feedback words (no feedback nibble) and word 3 (8474h).
  const std::uint8_t mix = Word(init, 0x03) & 0xFF;
  const std::uint8_t decay = Word(init, 0x05) & 0xFF;
  const std::uint16_t word12 = Word(init, 0x3D);
  ReverbCharacter c;
  bool known = false;
  for (const Program& p : kPrograms) {
    if (p.decay == decay && p.mix == mix && p.word12 == word12) {
      c = p.sound;
      known = true;
      break;
    }
  }
  if (!known) {
    c.rt60_s = std::clamp(0.5f + (static_cast<int>(decay) - 0x50) * (0.6f / 16), 0.3f, 4.0f);
    c.echo = (Word(init, 0x09) & 0x0F) == 0 && Word(init, 0x09) != 0;
    c.ping_pong = c.echo && Word(init, 0x07) == 0x8474;
    if (c.echo) c.predelay_ms = 115;
  }
  // Early tap levels: bits 7-4 of words 6-11.
  std::array<std::uint8_t, kTaps> taps{};
  constexpr std::uint8_t kTapTargets[kTaps] = {0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x37};
  for (int k = 0; k < kTaps; ++k) taps[k] = static_cast<std::uint8_t>((Word(init, kTapTargets[k]) >> 4) & 0x0F);
  const bool same = configured_ && c.predelay_ms == character_.predelay_ms && c.rt60_s == character_.rt60_s &&
                    c.damping == character_.damping && c.tap_spread == character_.tap_spread &&
                    c.early_share == character_.early_share && c.echo == character_.echo &&
                    c.ping_pong == character_.ping_pong && taps == tap_levels_;
  if (!same) Build(c, taps);
}

void Reverb::Build(const ReverbCharacter& c, const std::array<std::uint8_t, kTaps>& taps) {
  character_ = c;
  tap_levels_ = taps;
  configured_ = true;
  // Every echo has the same energy in each channel: the first in full, the repeats at kEchoFeedback.
  echo_gain_ = std::sqrt(kWetEnergy * (1.0f - kEchoFeedback * kEchoFeedback));
  if (c.echo) return;

  predelay_ = std::min(static_cast<std::size_t>(c.predelay_ms * kRate / 1000.0f + 0.5f), kReach);
  // Only the taps with a level are kept, in order.
  float tap_sum = 0;
  active_taps_ = 0;
  for (int k = 0; k < kTaps; ++k) {
    if (taps[k] == 0) continue;
    const float ms = c.predelay_ms + (kTapMs[k] - kTapMs[0]) * c.tap_spread;
    const int a = active_taps_++;
    tap_delay_[0][a] = std::min(static_cast<std::size_t>(ms * kRate / 1000.0f + 0.5f), kReach);
    tap_delay_[1][a] = std::min(static_cast<std::size_t>(ms * kRightTapStretch * kRate / 1000.0f + 0.5f), kReach);
    tap_gain_[a] = static_cast<float>(taps[k]);
    tap_sum += static_cast<float>(taps[k] * taps[k]);
  }
  // The early taps carry early_share of the wet energy, the tail the rest; without tap levels
  // the tail carries it all.
  const float early = tap_sum > 0 ? c.early_share : 0.0f;
  const float tap_scale = tap_sum > 0 ? std::sqrt(kWetEnergy * early / tap_sum) : 0.0f;
  for (int a = 0; a < active_taps_; ++a) tap_gain_[a] *= tap_scale;

  double tail_energy = 0;  // per channel; the all-passes keep energy
  for (std::size_t i = 0; i < combs_.size(); ++i) {
    const float len_s = static_cast<float>(kCombLengths[i]) / kRate;
    combs_[i].feedback = std::pow(10.0f, -3.0f * len_s / (c.rt60_s * kDecayStretch));
    if (i < 4) tail_energy += CombEnergy(combs_[i].feedback, c.damping);
  }
  tail_gain_ = static_cast<float>(std::sqrt(kWetEnergy * (1.0f - early) / tail_energy));
}

void Reverb::Clear() {
  std::fill(line_.begin(), line_.end(), 0.0f);
  for (auto& c : combs_) {
    std::fill(c.line.begin(), c.line.end(), 0.0f);
    c.store = 0;
  }
  for (auto& a : allpasses_) std::fill(a.line.begin(), a.line.end(), 0.0f);
  std::fill(echo_.begin(), echo_.end(), 0.0f);
}

void Reverb::ProcessEcho(const float* in, float* out_l, float* out_r, std::size_t n) {
  // One echo of about 115 ms with a few repeats; the panning delay bounces it between the
  // sides (left line feeds right, right feeds left). The two lines share one buffer.
  const float g = echo_gain_;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t pos_r = echo_pos_ + kEchoDelay;
    const float dl = echo_[echo_pos_];
    const float dr = echo_[pos_r];
    if (character_.ping_pong) {
      echo_[echo_pos_] = in[i] + dr * kEchoFeedback;
      echo_[pos_r] = dl;
      out_l[i] += g * dl;
      out_r[i] += g * dr;
    } else {
      echo_[echo_pos_] = in[i] + dl * kEchoFeedback;
      out_l[i] += g * dl;
      out_r[i] += g * dl;
    }
    if (++echo_pos_ == kEchoDelay) echo_pos_ = 0;
  }
}

void Reverb::Process(const float* in, float* out_l, float* out_r, std::size_t n) {
  if (character_.echo) {
    ProcessEcho(in, out_l, out_r, n);
    return;
  }
  // The send goes into one delay line; the early reflections are taps on it, the tail is fed
  // from its pre-delay tap: per channel four damped combs in parallel and two all-passes in
  // series, each run over the whole block so that its state stays in registers.
  float x[kMaxBlock];
  constexpr std::size_t kMask = kLine - 1;
  // No tap reaches back into the part of the line a block writes (kReach), so the block's input
  // goes in first and then each tap runs over the whole block: for every sample the same sum in
  // the same order, but the samples' chains of additions side by side.
  for (std::size_t i = 0; i < n; ++i) line_[(pos_ + i) & kMask] = in[i];
  float el[kMaxBlock], er[kMaxBlock];
  std::fill_n(el, n, 0.0f);
  std::fill_n(er, n, 0.0f);
  for (int k = 0; k < active_taps_; ++k) {
    const float g = tap_gain_[k];
    const std::size_t from_l = pos_ - tap_delay_[0][k], from_r = pos_ - tap_delay_[1][k];
    for (std::size_t i = 0; i < n; ++i) {
      el[i] += g * line_[(from_l + i) & kMask];
      er[i] += g * line_[(from_r + i) & kMask];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    out_l[i] += el[i];
    out_r[i] += er[i];
    x[i] = line_[(pos_ + i - predelay_) & kMask];
  }
  pos_ = (pos_ + n) & kMask;
  for (int ch = 0; ch < 2; ++ch) {
    // The four combs step together, sample by sample, so that their feedback chains overlap;
    // each one's arithmetic, and the order of the sum, are as if run one after another.
    float sum[kMaxBlock];
    float* line[4];
    std::size_t len[4], pos[4];
    float store[4], fb[4];
    for (int k = 0; k < 4; ++k) {
      Comb& c = combs_[ch * 4 + k];
      line[k] = c.line.data();
      len[k] = c.line.size();
      pos[k] = c.pos;
      store[k] = c.store;
      fb[k] = c.feedback;
    }
    const float damp = character_.damping, keep = 1.0f - damp;
    for (std::size_t i = 0; i < n; ++i) {
      float total = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const float y = line[k][pos[k]];
        store[k] = y * keep + store[k] * damp;
        line[k][pos[k]] = x[i] + store[k] * fb[k];
        if (++pos[k] == len[k]) pos[k] = 0;
        total += y;
      }
      sum[i] = total;
    }
    for (int k = 0; k < 4; ++k) {
      Comb& c = combs_[ch * 4 + k];
      c.pos = pos[k];
      // Flush what has decayed below hearing so the tail never turns denormal.
      c.store = std::fabs(store[k]) < 1e-20f ? 0.0f : store[k];
    }
    // Schroeder all-passes: flat in energy, they only smear the combs' echoes.
    // Each runs in stretches up to the end of its line: in a stretch every element of the line
    // is read and then written once, so the compiler vectorises it.
    for (int k = 0; k < 2; ++k) {
      AllPass& a = allpasses_[ch * 2 + k];
      const std::size_t len = a.line.size();
      std::size_t pos = a.pos;
      for (std::size_t i = 0; i < n;) {
        const std::size_t run = std::min(n - i, len - pos);
        float* __restrict line = a.line.data() + pos;
        float* __restrict s = sum + i;
        for (std::size_t j = 0; j < run; ++j) {
          const float b = line[j];
          const float v = s[j] + b * kAllPassGain;
          line[j] = std::fabs(v) < 1e-20f ? 0.0f : v;
          s[j] = b - kAllPassGain * v;
        }
        i += run;
        pos += run;
        if (pos == len) pos = 0;
      }
      a.pos = pos;
    }
    float* out = ch == 0 ? out_l : out_r;
    const float g = tail_gain_;
    for (std::size_t i = 0; i < n; ++i) out[i] += g * sum[i];
  }
}

Chorus::Chorus() : line_(kLine, 0.0f) {
  InitWords none{};
  Configure(none, 0, 0);
}

void Chorus::Configure(const InitWords& init, std::uint32_t hwcf4, std::uint32_t hwcf5) {
  // INIT3 ch 9 low byte: feedback; INIT3 ch 12: delay in samples; INIT4 ch 3 low byte: LFO depth;
  // HWCF4: extra right-channel delay in 1/256 sample; HWCF5: LFO rate (read as millihertz).
  feedback_ = (init[2][9] & 0xFF) / 256.0f;
  // The return on the reverb's scale: full send gives each channel the energy of a centred dry
  // voice, the repeats through the feedback included.
  gain_ = std::sqrt(Reverb::kWetEnergy * (1.0f - feedback_ * feedback_));
  delay_ = std::clamp(static_cast<float>(init[2][12]), 16.0f, 3500.0f);
  depth_samples_ = (init[3][3] & 0xFF) / 255.0f * 0.003f * kRate;
  right_extra_ = std::clamp(static_cast<float>(hwcf4) / 256.0f, 0.0f, 2000.0f);
  const float rate_hz = std::clamp(static_cast<float>(hwcf5 & 0xFFFF) / 1000.0f, 0.02f, 5.0f);
  const float w = 2.0f * kPi * rate_hz / kRate;
  rot_c_ = std::cos(w);
  rot_s_ = std::sin(w);
}

void Chorus::Clear() {
  std::fill(line_.begin(), line_.end(), 0.0f);
  last_out_ = 0;
}

void Chorus::Process(const float* in, float* out_l, float* out_r, std::size_t n) {
  // The state in locals: the stores to the outputs could otherwise alias it.
  float* line = line_.data();
  std::size_t pos = pos_;
  float lfo_c = lfo_c_, lfo_s = lfo_s_, last_out = last_out_;
  const float rot_c = rot_c_, rot_s = rot_s_, feedback = feedback_, depth = depth_samples_;
  const float delay = delay_, right_extra = right_extra_, gain = gain_;
  const auto tap = [line, &pos](float delay_samples) {
    const float d = std::clamp(delay_samples, 1.0f, static_cast<float>(kLine - 2));
    const auto whole = static_cast<std::size_t>(d);
    const float frac = d - static_cast<float>(whole);
    const float a = line[(pos - whole) & (kLine - 1)];
    const float b = line[(pos - whole - 1) & (kLine - 1)];
    return a + (b - a) * frac;
  };
  for (std::size_t i = 0; i < n; ++i) {
    line[pos] = in[i] + last_out * feedback;
    Turn(lfo_c, lfo_s, rot_c, rot_s);
    const float mod = depth * 0.5f * (1.0f + lfo_s);
    const float l = tap(delay + mod);
    const float r = tap(delay + right_extra + depth - mod);
    last_out = std::fabs(l) < 1e-20f ? 0.0f : l;
    pos = (pos + 1) & (kLine - 1);
    out_l[i] += gain * l;
    out_r[i] += gain * r;
  }
  pos_ = pos;
  lfo_c_ = lfo_c;
  lfo_s_ = lfo_s;
  last_out_ = last_out;
  Renormalise(n);
}

void Chorus::Skip(std::size_t n) {
  float lfo_c = lfo_c_, lfo_s = lfo_s_;
  const float rot_c = rot_c_, rot_s = rot_s_;
  for (std::size_t i = 0; i < n; ++i) Turn(lfo_c, lfo_s, rot_c, rot_s);
  lfo_c_ = lfo_c;
  lfo_s_ = lfo_s;
  Renormalise(n);
}

void Chorus::Renormalise(std::size_t n) {
  renorm_ += static_cast<unsigned>(n);
  if (renorm_ >= 4096) {
    renorm_ = 0;
    const float m = 1.0f / std::sqrt(lfo_c_ * lfo_c_ + lfo_s_ * lfo_s_);
    lfo_c_ *= m;
    lfo_s_ *= m;
  }
}

namespace {

constexpr float kEqDb[12] = {-12, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10, 12};
// Bass rows by their first word (INIT4 ch 1).
constexpr std::uint16_t kBassWords[12] = {0xD26A, 0xD25B, 0xD24C, 0xD23D, 0xD21F, 0xC208,
                                          0xC219, 0xC22A, 0xC24C, 0xC26E, 0xC248, 0xC26A};
// Treble rows by INIT3 ch 11h, INIT3 ch 13h, INIT4 ch 0Bh, INIT4 ch 0Dh.
constexpr std::uint16_t kTrebleWords[12][4] = {
    {0x821E, 0xC26A, 0x021E, 0xD208}, {0x821E, 0xC25B, 0x021E, 0xD208}, {0x821E, 0xC24C, 0x021E, 0xD208},
    {0x821E, 0xC23D, 0x021E, 0xD208}, {0x821E, 0xC21F, 0x021E, 0xD208}, {0x821E, 0xD208, 0x021E, 0xD208},
    {0x821E, 0xD208, 0x021D, 0xD219}, {0x821E, 0xD208, 0x021C, 0xD22A}, {0x821E, 0xD208, 0x021A, 0xD24C},
    {0x821E, 0xD208, 0x0219, 0xD26E}, {0x821D, 0xD219, 0x0219, 0xD26E}, {0x821C, 0xD22A, 0x0219, 0xD26E},
};

// RBJ shelving filters with slope 1.
void Shelf(float& b0, float& b1, float& b2, float& a1, float& a2, float f0, float db, bool high) {
  const float a = std::pow(10.0f, db / 40.0f);
  const float w = 2.0f * kPi * f0 / kRate;
  const float cw = std::cos(w);
  const float alpha = std::sin(w) / 2.0f * std::sqrt(2.0f);
  const float sa = 2.0f * std::sqrt(a) * alpha;
  float n0, n1, n2, d0, d1, d2;
  if (!high) {
    n0 = a * ((a + 1) - (a - 1) * cw + sa);
    n1 = 2 * a * ((a - 1) - (a + 1) * cw);
    n2 = a * ((a + 1) - (a - 1) * cw - sa);
    d0 = (a + 1) + (a - 1) * cw + sa;
    d1 = -2 * ((a - 1) + (a + 1) * cw);
    d2 = (a + 1) + (a - 1) * cw - sa;
  } else {
    n0 = a * ((a + 1) + (a - 1) * cw + sa);
    n1 = -2 * a * ((a - 1) + (a + 1) * cw);
    n2 = a * ((a + 1) + (a - 1) * cw - sa);
    d0 = (a + 1) - (a - 1) * cw + sa;
    d1 = 2 * ((a - 1) - (a + 1) * cw);
    d2 = (a + 1) - (a - 1) * cw - sa;
  }
  b0 = n0 / d0;
  b1 = n1 / d0;
  b2 = n2 / d0;
  a1 = d1 / d0;
  a2 = d2 / d0;
}

}  // namespace

void Equalizer::Configure(const InitWords& init) {
  bass_db_ = 0;
  treble_db_ = 0;
  for (int r = 0; r < 12; ++r) {
    if (init[3][0x01] == kBassWords[r]) bass_db_ = kEqDb[r];
    if (init[2][0x11] == kTrebleWords[r][0] && init[2][0x13] == kTrebleWords[r][1] &&
        init[3][0x0B] == kTrebleWords[r][2] && init[3][0x0D] == kTrebleWords[r][3]) {
      treble_db_ = kEqDb[r];
    }
  }
  flat_ = bass_db_ == 0 && treble_db_ == 0;
  Shelf(low_.b0, low_.b1, low_.b2, low_.a1, low_.a2, 150.0f, bass_db_, false);
  Shelf(high_.b0, high_.b1, high_.b2, high_.a1, high_.a2, 6000.0f, treble_db_, true);
}

void Equalizer::Process(float* l, float* r, std::size_t n) {
  if (flat_) return;
  // The filter state in locals: the stores to the channels could otherwise alias it.
  struct State {
    float b0, b1, b2, a1, a2, z1, z2;
    float Run(float x) {
      const float y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };
  const auto state = [](const Biquad& b, int ch) { return State{b.b0, b.b1, b.b2, b.a1, b.a2, b.z1[ch], b.z2[ch]}; };
  State low_l = state(low_, 0), high_l = state(high_, 0), low_r = state(low_, 1), high_r = state(high_, 1);
  for (std::size_t i = 0; i < n; ++i) {
    l[i] = high_l.Run(low_l.Run(l[i]));
    r[i] = high_r.Run(low_r.Run(r[i]));
  }
  const auto keep = [](Biquad& b, int ch, const State& s) {
    b.z1[ch] = s.z1;
    b.z2[ch] = s.z2;
  };
  keep(low_, 0, low_l);
  keep(high_, 0, high_l);
  keep(low_, 1, low_r);
  keep(high_, 1, high_r);
}

void Equalizer::Clear() {
  for (Biquad* b : {&low_, &high_}) {
    b->z1[0] = b->z1[1] = b->z2[0] = b->z2[1] = 0;
  }
}

}  // namespace pc::emu8000
