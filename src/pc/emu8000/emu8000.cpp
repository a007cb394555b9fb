// EMU8000 register map (E = the card's base port + 400h):
//   E+000h/E+002h  Data0: 32-bit voice registers 0-7 (CPF, PTRX, CVCF, VTFT, 4, 5, PSST, CSL),
//                  low word at E, high word at E+2
//   E+400h         Data1: CCCA low; register 1 = global registers by channel (SMALR..SMARW low,
//                  SMLD, HWCF1-3); INIT1, INIT3, ENVVOL, DCYSUSV, ENVVAL, DCYSUS
//   E+402h         Data2: CCCA high; register 1 = global high words, SMRD, WC; INIT2, INIT4,
//                  ATKHLDV, LFO1VAL, ATKHLD, LFO2VAL
//   E+800h         Data3: IP, IFATN, PEFE, FMMOD, TREMFRQ, FM2FRQ2, register 6, identification
//   E+802h         pointer: bits 7-5 register, 4-0 channel; the high byte is a free-running test
//                  register
// The pointer may also be read and written a byte at a time, which detection code does.
#include "pc/emu8000/emu8000.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pc/emu8000/effects.h"
#include "pc/machine.h"

namespace pc::emu8000 {

namespace {

constexpr std::uint32_t kAddressMask = 0xFFFFFF;
constexpr std::uint32_t kFmWindow = 0xFFFFE0;
constexpr std::size_t kSinkChunkFrames = 1024;
static_assert(kSinkChunkFrames <= kMaxBlock, "the effects take a whole chunk as one block");

std::int64_t FramesAt(Nanos t) { return t <= 0 ? 0 : (t * kSampleRate) / kNanosPerSecond; }
Nanos TimeOfFrame(std::int64_t frame) { return (frame * kNanosPerSecond + kSampleRate - 1) / kSampleRate; }

// Attack time in ms for attack code c (1..7Fh).
double AttackMs(int c) { return c < 32 ? 11878.0 / c : 360.0 * std::exp2(-(c - 32) / 16.0); }
// Time in ms for a full 96 dB ramp at decay/release rate r (1..7Fh).
double RampMs(int r) { return r < 16 ? 45100.0 / r : 2828.0 * std::exp2(-(r - 16) / 16.0); }

enum class Phase : std::uint8_t { kOff, kDelay, kAttack, kHold, kDecay, kSustain, kRelease };

struct Voice {
  // Registers as written.
  std::uint32_t cpf = 0, ptrx = 0, cvcf = 0, vtft = 0, reg4 = 0, reg5 = 0, psst = 0, csl = 0;
  std::uint32_t ccca = 0;
  std::uint16_t envvol = 0, atkhldv = 0, dcysusv = 0, lfo1val = 0, envval = 0, atkhld = 0;
  std::uint16_t dcysus = 0, lfo2val = 0, ip = 0, ifatn = 0, pefe = 0, fmmod = 0, tremfrq = 0;
  std::uint16_t fm2frq2 = 0, reg6 = 0;

  // Sound engine: address in 24.32 fixed point, step per output sample.
  std::uint64_t pos = 0;
  std::uint64_t step = 0;
  // Volume envelope.
  Phase phase = Phase::kOff;
  std::int64_t counter = 0;  // delay or hold samples left
  float amp = 0;             // attack: linear 0..1
  // After attack: attenuation in dB. Kept in double: at the slowest rates a step is a few float
  // ulps of the level, and rounding every step would shorten the ramp by percents.
  double db = 0;
  double decay_db = 0, release_db = 0;
  float attack_inc = 0, sustain_db = 0, release_target_db = 96;
  float env_gain = 0;
  // Derived mix factors.
  float atten_gain = 0;
  float pan_l = 0, pan_r = 0, send_rev = 0, send_cho = 0;

  bool EngineOn() const { return (dcysusv & 0x0080) == 0; }
  bool Dma() const { return (ccca & 0x04000000) != 0; }
};

// How a voice's address moves, in 24.32 fixed point: the chip always loops, dropping back by
// (end - start) at the loop end (no loop when end <= start), and wraps at the top of the
// address space.
struct AddressWalk {
  static constexpr std::uint64_t kPosMask = (std::uint64_t{kAddressMask} << 32) | 0xFFFFFFFFu;
  std::uint64_t loop, end_pos;
  explicit AddressWalk(const Voice& v) {
    const std::uint32_t start = v.psst & kAddressMask;
    const std::uint32_t end = v.csl & kAddressMask;
    loop = end > start ? std::uint64_t{end - start} << 32 : 0;
    end_pos = std::uint64_t{end} << 32;
  }
  void Step(std::uint64_t& pos, std::uint64_t step) const {
    pos = (pos + step) & kPosMask;
    if (loop != 0) {
      while (pos >= end_pos) pos -= loop;
    }
  }
};

}  // namespace

struct Emu8000::State {
  Machine& machine;
  std::uint16_t base_port;  // the card's base (220h)
  std::uint16_t e;          // Data0
  std::uint32_t dram_kb;
  std::vector<std::uint16_t> dram;

  std::uint16_t pointer = 0;
  std::uint8_t test_counter = 0;
  std::array<Voice, 32> voices;
  std::array<std::uint32_t, 32> globals{};
  std::uint16_t hwcf1 = 0, hwcf2 = 0, hwcf3 = 0;
  std::uint32_t smalr = 0, smarr = 0, smalw = 0, smarw = 0;
  std::uint16_t latch_l = 0, latch_r = 0;
  InitWords init{};

  Reverb reverb;
  Chorus chorus;
  Equalizer eq;
  bool effects_dirty = true;
  std::uint64_t idle_frames = kEffectTailFrames;  // frames since the effect buses fell silent

  std::uint32_t active = 0;   // bit per audible voice
  std::int64_t rendered = 0;  // frames rendered so far
  // The frames of the chunk being gathered for the sink; their samples in `pending` while there
  // is a sink. Without one the count still runs, so that the blocks fall where they would.
  std::size_t pending_frames = 0;
  std::vector<std::int16_t> pending;
  AudioSink sink;
  // Per-block mix buses: dry left and right, reverb and chorus sends.
  std::array<float, kSinkChunkFrames> bus_l{}, bus_r{}, bus_rev{}, bus_cho{};

  State(Machine& m, std::uint16_t base, std::uint32_t kb)
      : machine(m),
        base_port(base),
        e(static_cast<std::uint16_t>(base + 0x400)),
        dram_kb(std::min(kb, kMaxDramKb)),
        dram(std::size_t{dram_kb} * 512, 0) {
    pending.reserve(2 * kSinkChunkFrames);
  }

  // --- sample memory ---
  std::uint16_t ReadMem(std::uint32_t a) const {
    a &= kAddressMask;
    if (a < kDramBase || a >= kFmWindow || dram.empty()) return 0;
    std::size_t off = a - kDramBase;
    if (off >= dram.size()) off %= dram.size();
    return dram[off];
  }
  void WriteMem(std::uint32_t a, std::uint16_t v) {
    a &= kAddressMask;
    if (a < kDramBase || a >= kFmWindow || dram.empty()) return;
    dram[(a - kDramBase) % dram.size()] = v;
  }
  // A host write happens only while some voice serves that stream.
  bool StreamServed(std::uint32_t mode) const {
    for (const Voice& v : voices) {
      if (((v.ccca >> 24) & 7) == mode) return true;
    }
    return false;
  }

  // --- derived voice state ---
  void UpdatePitch(Voice& v) {
    if (v.EngineOn()) {
      const double rate = std::exp2((static_cast<int>(v.ip) - 0xE000) / 4096.0);
      v.step = static_cast<std::uint64_t>(rate * 4294967296.0);
    } else {
      v.step = std::uint64_t{v.ptrx >> 16} << 18;  // 4000h = one word per sample
    }
  }
  void UpdateMix(Voice& v) {
    const int att = v.ifatn & 0xFF;
    v.atten_gain = att == 0xFF ? 0.0f : static_cast<float>(std::pow(10.0, -0.375 * att / 20.0));
    const int pan = static_cast<int>(v.psst >> 24);
    v.pan_l = pan / 255.0f;
    v.pan_r = (255 - pan) / 255.0f;
    v.send_rev = static_cast<float>((v.ptrx >> 8) & 0xFF) / 255.0f;
    v.send_cho = static_cast<float>(v.csl >> 24) / 255.0f;
  }
  void UpdateEnvelopeRates(Voice& v) {
    const int c = v.atkhldv & 0x7F;
    v.attack_inc = c == 0 ? 0.0f : static_cast<float>(1.0 / (AttackMs(c) * 44.1));
    const int r = v.dcysusv & 0x7F;
    const double per_sample = r == 0 ? 0.0 : 96.0 / (RampMs(r) * 44.1);
    const float level_db = ((0x7F - ((v.dcysusv >> 8) & 0x7F)) * 0.75f);
    if (v.dcysusv & 0x8000) {
      v.release_db = per_sample;
      v.release_target_db = level_db;
    } else {
      v.decay_db = per_sample;
      v.sustain_db = level_db;
    }
  }
  void UpdateActive(int n) {
    const Voice& v = voices[n];
    const bool audible = !v.Dma() && (v.EngineOn() ? v.phase != Phase::kOff : (v.cvcf >> 16) != 0);
    if (audible) {
      active |= 1u << n;
    } else {
      active &= ~(1u << n);
    }
  }
  void Trigger(Voice& v) {
    v.amp = 0;
    v.db = 0;
    v.env_gain = 0;
    v.counter = v.envvol >= 0x8000 ? 0 : std::int64_t{0x8000 - v.envvol} * 32;
    v.phase = Phase::kDelay;
  }
  void StartRelease(Voice& v) {
    if (v.phase == Phase::kOff) return;
    if (v.phase == Phase::kDelay || v.phase == Phase::kAttack) {
      if (v.amp <= 0.00002f) {
        v.phase = Phase::kOff;
        v.env_gain = 0;
        return;
      }
      if (v.phase == Phase::kAttack) v.db = -20.0f * std::log10(v.amp);
    }
    v.phase = Phase::kRelease;
  }

  // --- envelope, one sample ---
  void StepEnvelope(Voice& v) {
    switch (v.phase) {
      case Phase::kOff:
      case Phase::kSustain:
        return;
      case Phase::kDelay:
        if (v.counter > 0) {
          --v.counter;
          return;
        }
        v.phase = Phase::kAttack;
        [[fallthrough]];
      case Phase::kAttack:
        v.amp += v.attack_inc;
        if (v.amp >= 1.0f) {
          v.amp = 1.0f;
          v.db = 0;
          v.counter = std::int64_t{0x7F - ((v.atkhldv >> 8) & 0x7F)} * 4096;
          v.phase = Phase::kHold;
        }
        v.env_gain = v.amp;
        return;
      case Phase::kHold:
        if (v.counter > 0) {
          --v.counter;
          return;
        }
        v.phase = Phase::kDecay;
        [[fallthrough]];
      case Phase::kDecay:
        v.db += v.decay_db;
        if (v.db >= v.sustain_db) {
          v.db = v.sustain_db;
          v.phase = Phase::kSustain;
        }
        if (v.decay_db == 0 && v.db < v.sustain_db) v.phase = Phase::kSustain;
        v.env_gain = std::pow(10.0f, -static_cast<float>(v.db) / 20.0f);
        return;
      case Phase::kRelease:
        v.db += v.release_db;
        if (v.db >= v.release_target_db) {
          v.db = v.release_target_db;
          if (v.db >= 95.0f) {
            v.phase = Phase::kOff;
            v.env_gain = 0;
            return;
          }
          v.phase = Phase::kSustain;
        }
        v.env_gain = std::pow(10.0f, -static_cast<float>(v.db) / 20.0f);
        return;
    }
  }

  // --- rendering ---
  void RenderTo(std::int64_t frame) {
    if (frame <= rendered) return;
    if (effects_dirty) {
      reverb.Configure(init);
      chorus.Configure(init, globals[9], globals[10]);
      eq.Configure(init);
      effects_dirty = false;
    }
    const bool muted = (hwcf3 & 0x0004) == 0;
    while (rendered < frame) {
      const auto n =
          static_cast<std::size_t>(std::min<std::int64_t>(frame - rendered, kSinkChunkFrames - pending_frames));
      if (active == 0 && idle_frames >= kEffectTailFrames) {
        if (sink) pending.insert(pending.end(), 2 * n, 0);
      } else if (!sink) {
        // Nobody listens: the voices and the effects' clocks move on as they would, nothing is
        // mixed.
        AdvanceFrames(n);
      } else {
        RenderFrames(n, muted);
      }
      rendered += static_cast<std::int64_t>(n);
      pending_frames += n;
      if (pending_frames >= kSinkChunkFrames) Emit();
    }
  }

  // Counts the frames since the effect buses fell silent; true while the effects still sound.
  bool EffectsSound(bool sends, std::size_t n) {
    if (sends) {
      idle_frames = 0;
    } else {
      idle_frames = std::min<std::uint64_t>(idle_frames + n, kEffectTailFrames);
    }
    return idle_frames < kEffectTailFrames;
  }

  // Renders n frames (n <= kSinkChunkFrames) voice by voice into the bus buffers, then runs the
  // effects and the output stage over them.
  void RenderFrames(std::size_t n, bool muted) {
    std::fill_n(bus_l.begin(), n, 0.0f);
    std::fill_n(bus_r.begin(), n, 0.0f);
    std::fill_n(bus_rev.begin(), n, 0.0f);
    std::fill_n(bus_cho.begin(), n, 0.0f);
    bool sends = false;
    EachActive([&](Voice& v) { sends |= RenderVoice(v, n); });
    if (EffectsSound(sends, n)) {
      reverb.Process(bus_rev.data(), bus_l.data(), bus_r.data(), n);
      chorus.Process(bus_cho.data(), bus_l.data(), bus_r.data(), n);
    }
    eq.Process(bus_l.data(), bus_r.data(), n);
    const std::size_t at = pending.size();
    pending.resize(at + 2 * n);
    if (muted) return;
    std::int16_t* out = pending.data() + at;
    for (std::size_t i = 0; i < n; ++i) {
      out[2 * i] = Saturate(bus_l[i]);
      out[2 * i + 1] = Saturate(bus_r[i]);
    }
  }

  // Runs fn on every audible voice, then drops each one whose envelope has ended.
  template <typename Fn>
  void EachActive(Fn fn) {
    std::uint32_t mask = active;
    while (mask) {
      const int k = __builtin_ctz(mask);
      mask &= mask - 1;
      fn(voices[k]);
      if (voices[k].EngineOn() && voices[k].phase == Phase::kOff) active &= ~(1u << k);
    }
  }

  // What RenderFrames leaves behind, without the sound itself: what the PC can see (addresses,
  // envelopes, which voices play) and where the chorus's LFO stands. What the effects' lines hold
  // is not kept: sound mixed for kEffectTailFrames replaces it, wherever they stand.
  void AdvanceFrames(std::size_t n) {
    bool sends = false;
    EachActive([&](Voice& v) {
      sends |= v.send_rev != 0 || v.send_cho != 0;
      AdvanceVoice(v, n);
    });
    if (EffectsSound(sends, n)) chorus.Skip(n);
  }

  void AdvanceVoice(Voice& v, std::size_t n) {
    const AddressWalk walk(v);
    const bool engine = v.EngineOn();
    std::size_t i = 0;
    // Sample by sample while the envelope moves.
    for (; i < n && engine && v.phase != Phase::kSustain; ++i) {
      StepEnvelope(v);
      if (v.phase == Phase::kOff) return;
      walk.Step(v.pos, v.step);
    }
    if (i == n) return;
    // Then in one step: past the loop end the address stays in [start, end), congruent to
    // where it would be unwrapped, as long as it never passes the top of the address space.
    const auto left = static_cast<std::uint64_t>(n - i);
    if (walk.loop == 0) {
      v.pos = (v.pos + left * v.step) & AddressWalk::kPosMask;
      return;
    }
    if (v.step <= (AddressWalk::kPosMask - v.pos) / left) {
      const std::uint64_t total = v.pos + left * v.step;
      const std::uint64_t start_pos = walk.end_pos - walk.loop;
      v.pos = total < walk.end_pos ? total : start_pos + (total - start_pos) % walk.loop;
      return;
    }
    for (; i < n; ++i) walk.Step(v.pos, v.step);
  }

  // Adds one voice's next n samples to the buses; true when it fed an effect send.
  bool RenderVoice(Voice& v, std::size_t n) {
    const AddressWalk walk(v);
    const bool engine = v.EngineOn();
    const float pl = v.pan_l, pr = v.pan_r, sr = v.send_rev, sc = v.send_cho;
    const bool sends = sr != 0 || sc != 0;
    const auto mix = [&](std::size_t i, float y) {
      bus_l[i] += y * pl;
      bus_r[i] += y * pr;
      bus_rev[i] += y * sr;
      bus_cho[i] += y * sc;
    };
    std::size_t i = 0;
    // Sample by sample while the envelope moves.
    for (; i < n && engine && v.phase != Phase::kSustain; ++i) {
      StepEnvelope(v);
      if (v.phase == Phase::kOff) return sends;
      float s0, s1, frac;
      Fetch(v.pos, s0, s1, frac);
      mix(i, (s0 + (s1 - s0) * frac) * (v.env_gain * v.atten_gain));
      walk.Step(v.pos, v.step);
    }
    // Then at a fixed gain, a stretch at a time: its samples fetched as the address walks, then
    // mixed in a loop the compiler vectorises, with the same arithmetic for every sample.
    const float gain = engine ? v.env_gain * v.atten_gain : static_cast<float>(v.cvcf >> 16) / 65536.0f;
    constexpr std::size_t kStretch = 64;
    float s0[kStretch], s1[kStretch], frac[kStretch];
    while (i < n) {
      const std::size_t k = std::min(n - i, kStretch);
      for (std::size_t j = 0; j < k; ++j) {
        Fetch(v.pos, s0[j], s1[j], frac[j]);
        walk.Step(v.pos, v.step);
      }
      for (std::size_t j = 0; j < k; ++j) mix(i + j, (s0[j] + (s1[j] - s0[j]) * frac[j]) * gain);
      i += k;
    }
    return sends;
  }

  // The two words a voice at `pos` interpolates between, and how far it is from the first: the
  // word heard at address A is A + 1, so A + 1 and A + 2.
  void Fetch(std::uint64_t pos, float& s0, float& s1, float& frac) const {
    const auto a = static_cast<std::uint32_t>(pos >> 32);
    frac = static_cast<float>(static_cast<std::uint32_t>(pos) >> 8) * (1.0f / 16777216.0f);
    // Below DRAM the offset wraps to a huge value, which the 64-bit sum keeps huge.
    const std::uint32_t off = a + 1 - kDramBase;
    if (std::uint64_t{off} + 1 < dram.size() && a + 2 < kFmWindow) {
      s0 = static_cast<float>(static_cast<std::int16_t>(dram[off]));
      s1 = static_cast<float>(static_cast<std::int16_t>(dram[off + 1]));
    } else {
      s0 = static_cast<float>(static_cast<std::int16_t>(ReadMem(a + 1)));
      s1 = static_cast<float>(static_cast<std::int16_t>(ReadMem(a + 2)));
    }
  }

  // Output stage: the buses at unit gain (a full-scale voice centred gives about -6 dB per
  // channel), then a soft knee above 3/4 of full scale so that a rare peak rounds off instead
  // of clipping.
  static std::int16_t Saturate(float x) {
    constexpr float kKnee = 24576.0f;
    constexpr float kRoom = 32767.0f - kKnee;
    const float ax = std::fabs(x);
    if (ax > kKnee) {
      const float y = kKnee + kRoom * std::tanh((ax - kKnee) / kRoom);
      x = x < 0 ? -y : y;
    }
    return static_cast<std::int16_t>(x < 0 ? x - 0.5f : x + 0.5f);
  }

  void Emit() {
    if (pending_frames == 0) return;
    if (sink) sink(pending.data(), pending_frames);
    pending.clear();
    pending_frames = 0;
  }

  void Sync() { RenderTo(FramesAt(machine.clock().Now())); }

  // --- registers ---
  int Reg() const { return (pointer >> 5) & 7; }
  int Channel() const { return pointer & 31; }

  std::uint16_t WordClock() const { return static_cast<std::uint16_t>(FramesAt(machine.clock().Now()) & 0xFFFF); }

  std::uint16_t ReadPointerPort() {
    test_counter = static_cast<std::uint8_t>((test_counter + 1) & 31);
    return static_cast<std::uint16_t>(((0x80 | test_counter) << 8) | (pointer & 0xFF));
  }

  std::uint16_t HwcfRead(int n) const {
    const std::uint16_t w1 = hwcf1, w2 = hwcf2, w3 = hwcf3;
    switch (n) {
      case 1:
        return static_cast<std::uint16_t>((w1 & 0xFE) | (w3 & 1));
      case 2:
        return static_cast<std::uint16_t>((w1 & 1) | (((w2 >> 5) & 7) << 1) | (((w3 >> 1) & 1) << 4) |
                                          (((w3 >> 3) & 1) << 5) | (((w3 >> 2) & 1) << 6) | (((w3 >> 4) & 1) << 7));
      default:
        return static_cast<std::uint16_t>(w2 & 0x1F);
    }
  }

  std::uint32_t Voice32(const Voice& v, int reg) const {
    switch (reg) {
      case 0: {
        const std::uint32_t cp =
            v.EngineOn() ? static_cast<std::uint32_t>(std::min<std::uint64_t>(v.step >> 18, 0xFFFF)) : (v.ptrx >> 16);
        return (cp << 16) | ((static_cast<std::uint32_t>(v.pos) >> 16) & 0xFFFF);
      }
      case 1:
        return v.ptrx;
      case 2:
        return v.cvcf;
      case 3:
        return v.vtft;
      case 4:
        return v.reg4;
      case 5:
        return v.reg5;
      case 6:
        return v.psst;
      default:
        return v.csl;
    }
  }

  void WriteVoice32(int n, int reg, bool high, std::uint16_t value) {
    Voice& v = voices[n];
    auto put = [&](std::uint32_t& r) {
      r = high ? (r & 0x0000FFFF) | (std::uint32_t{value} << 16) : (r & 0xFFFF0000) | value;
    };
    switch (reg) {
      case 0:
        put(v.cpf);
        // The low word is the fractional address.
        if (!high) v.pos = (v.pos & ~std::uint64_t{0xFFFFFFFF}) | (std::uint32_t{value} << 16);
        break;
      case 1:
        put(v.ptrx);
        UpdatePitch(v);
        UpdateMix(v);
        break;
      case 2:
        put(v.cvcf);
        break;
      case 3:
        put(v.vtft);
        break;
      case 4:
        put(v.reg4);
        break;
      case 5:
        put(v.reg5);
        break;
      case 6:
        put(v.psst);
        UpdateMix(v);
        break;
      default:
        put(v.csl);
        UpdateMix(v);
        break;
    }
    UpdateActive(n);
  }

  void WriteCcca(int n, bool high, std::uint16_t value) {
    Voice& v = voices[n];
    v.ccca = high ? (v.ccca & 0x0000FFFF) | (std::uint32_t{value} << 16) : (v.ccca & 0xFFFF0000) | value;
    v.pos = (std::uint64_t{v.ccca & kAddressMask} << 32) | (v.pos & 0xFFFFFFFF);
    UpdateActive(n);
  }

  void WriteEnv(int n, int which, std::uint16_t value) {
    Voice& v = voices[n];
    switch (which) {
      case 0:  // ENVVOL: a pending delay restarts from the new value
        v.envvol = value;
        if (v.phase == Phase::kDelay) {
          v.counter = value >= 0x8000 ? 0 : std::int64_t{0x8000 - value} * 32;
        }
        break;
      case 1:  // ATKHLDV: bit 15 clear triggers an attack
        v.atkhldv = value;
        UpdateEnvelopeRates(v);
        if ((value & 0x8000) == 0 && v.EngineOn()) Trigger(v);
        break;
      case 2: {  // DCYSUSV
        const bool was_on = v.EngineOn();
        v.dcysusv = value;
        UpdateEnvelopeRates(v);
        if (!v.EngineOn()) {
          // Engine off: the voice holds its current volume and follows the host's pitch target.
        } else if (value & 0x8000) {
          StartRelease(v);
        } else if (!was_on) {
          Trigger(v);
        }
        UpdatePitch(v);
        break;
      }
      default:
        break;
    }
    UpdateActive(n);
  }

  void WriteGlobal(int ch, bool high, std::uint16_t value) {
    auto put = [&](std::uint32_t& r) {
      r = high ? (r & 0x0000FFFF) | (std::uint32_t{value} << 16) : (r & 0xFFFF0000) | value;
    };
    switch (ch) {
      case 20:
        put(smalr);
        smalr &= kAddressMask;
        return;
      case 21:
        put(smarr);
        smarr &= kAddressMask;
        return;
      case 22:
        put(smalw);
        smalw &= kAddressMask;
        return;
      case 23:
        put(smarw);
        smarw &= kAddressMask;
        return;
      case 26:
        if (!high) {
          if (StreamServed(6)) WriteMem(smalw, value);
          smalw = (smalw + 1) & kAddressMask;
        } else {
          if (StreamServed(7)) WriteMem(smarw, value);
          smarw = (smarw + 1) & kAddressMask;
        }
        return;
      case 29:
        if (!high) hwcf1 = value;
        return;
      case 30:
        if (!high) hwcf2 = value;
        return;
      case 31:
        if (!high) hwcf3 = value;
        return;
      default:
        put(globals[ch]);
        if (ch == 9 || ch == 10) effects_dirty = true;
        return;
    }
  }

  std::uint16_t ReadGlobal(int ch, bool high) {
    auto half = [&](std::uint32_t r) { return static_cast<std::uint16_t>(high ? r >> 16 : r & 0xFFFF); };
    switch (ch) {
      case 20:
        return half(smalr);
      case 21:
        return half(smarr);
      case 22:
        return half(smalw);
      case 23:
        return half(smarw);
      case 26:
        // The latched word comes back; the next one is fetched behind it.
        if (!high) {
          const std::uint16_t v = latch_l;
          latch_l = ReadMem(smalr);
          smalr = (smalr + 1) & kAddressMask;
          return v;
        } else {
          const std::uint16_t v = latch_r;
          latch_r = ReadMem(smarr);
          smarr = (smarr + 1) & kAddressMask;
          return v;
        }
      case 27:
        return high ? WordClock() : half(globals[27]);
      case 29:
        return high ? 0 : HwcfRead(1);
      case 30:
        return high ? 0 : HwcfRead(2);
      case 31:
        return high ? 0 : HwcfRead(3);
      default:
        return half(globals[ch]);
    }
  }

  void WriteInit(int k, int ch, std::uint16_t value) {
    init[k][ch] = value;
    effects_dirty = true;
  }

  void Write(std::uint16_t port, std::uint16_t value) {
    const int reg = Reg();
    const int ch = Channel();
    Voice& v = voices[ch];
    if (port == e || port == e + 2) {
      WriteVoice32(ch, reg, port == e + 2, value);
    } else if (port == e + 0x400 || port == e + 0x402) {
      const bool d2 = port == e + 0x402;
      switch (reg) {
        case 0:
          WriteCcca(ch, d2, value);
          break;
        case 1:
          WriteGlobal(ch, d2, value);
          break;
        case 2:
          WriteInit(d2 ? 1 : 0, ch, value);
          break;
        case 3:
          WriteInit(d2 ? 3 : 2, ch, value);
          break;
        case 4:
          if (d2)
            WriteEnv(ch, 1, value);
          else
            WriteEnv(ch, 0, value);
          break;
        case 5:
          if (d2)
            v.lfo1val = value;
          else
            WriteEnv(ch, 2, value);
          break;
        case 6:
          if (d2)
            v.atkhld = value;
          else
            v.envval = value;
          break;
        default:
          if (d2)
            v.lfo2val = value;
          else
            v.dcysus = value;
          break;
      }
    } else if (port == e + 0x800) {
      switch (reg) {
        case 0:
          v.ip = value;
          UpdatePitch(v);
          break;
        case 1:
          v.ifatn = value;
          UpdateMix(v);
          break;
        case 2:
          v.pefe = value;
          break;
        case 3:
          v.fmmod = value;
          break;
        case 4:
          v.tremfrq = value;
          break;
        case 5:
          v.fm2frq2 = value;
          break;
        case 6:
          v.reg6 = value;
          break;
        default:
          break;
      }
    } else if (port == e + 0x802) {
      pointer = value & 0xFF;
    }
  }

  std::uint16_t Read(std::uint16_t port) {
    const int reg = Reg();
    const int ch = Channel();
    const Voice& v = voices[ch];
    if (port == e || port == e + 2) {
      const std::uint32_t r = Voice32(v, reg);
      return static_cast<std::uint16_t>(port == e + 2 ? r >> 16 : r & 0xFFFF);
    }
    if (port == e + 0x400 || port == e + 0x402) {
      const bool d2 = port == e + 0x402;
      switch (reg) {
        case 0: {
          const std::uint32_t c = (v.ccca & 0xFF000000) | (static_cast<std::uint32_t>(v.pos >> 32) & kAddressMask);
          return static_cast<std::uint16_t>(d2 ? c >> 16 : c & 0xFFFF);
        }
        case 1:
          return ReadGlobal(ch, d2);
        case 2:
          return init[d2 ? 1 : 0][ch];
        case 3:
          return init[d2 ? 3 : 2][ch];
        case 4:
          return d2 ? v.atkhldv : v.envvol;
        case 5:
          return d2 ? v.lfo1val : v.dcysusv;
        case 6:
          return d2 ? v.atkhld : v.envval;
        default:
          return d2 ? v.lfo2val : v.dcysus;
      }
    }
    if (port == e + 0x800) {
      switch (reg) {
        case 0:
          return v.ip;
        case 1:
          return v.ifatn;
        case 2:
          return v.pefe;
        case 3:
          return v.fmmod;
        case 4:
          return v.tremfrq;
        case 5:
          return v.fm2frq2;
        case 6:
          return 0xFFFF;
        default:
          return ch == 0 ? 0x001C : 0;
      }
    }
    if (port == e + 0x802) return ReadPointerPort();
    return 0xFFFF;
  }
};

Emu8000::Emu8000(Machine& machine, std::uint16_t base_port, std::uint32_t dram_kb)
    : s_(std::make_unique<State>(machine, base_port, dram_kb)) {
  const std::uint16_t e = s_->e;
  for (std::uint16_t first : {e, static_cast<std::uint16_t>(e + 0x400), static_cast<std::uint16_t>(e + 0x800)}) {
    machine.bus().Claim(first, static_cast<std::uint16_t>(first + 3), this, Cost::kIsaPort8, Cost::kIsaPort16);
  }
}

Emu8000::~Emu8000() = default;

void Emu8000::SetAudioSink(AudioSink sink) {
  // A sink set mid-chunk gets the chunk's earlier, unmixed frames as silence.
  if (sink && !s_->sink) s_->pending.assign(2 * s_->pending_frames, 0);
  if (!sink) s_->pending.clear();
  s_->sink = std::move(sink);
}

void Emu8000::Flush(Nanos now) {
  s_->RenderTo(FramesAt(now));
  s_->Emit();
}

std::uint8_t Emu8000::In8(std::uint16_t port) {
  s_->Sync();
  if (port == s_->e + 0x802) return static_cast<std::uint8_t>(s_->pointer & 0xFF);
  if (port == s_->e + 0x803) return static_cast<std::uint8_t>(s_->ReadPointerPort() >> 8);
  return 0xFF;
}

void Emu8000::Out8(std::uint16_t port, std::uint8_t value) {
  s_->Sync();
  if (port == s_->e + 0x802) s_->pointer = value;
}

std::uint16_t Emu8000::In16(std::uint16_t port) {
  s_->Sync();
  return s_->Read(port);
}

void Emu8000::Out16(std::uint16_t port, std::uint16_t value) {
  s_->Sync();
  s_->Write(port, value);
}

Nanos Emu8000::NextChange(std::uint16_t port, std::uint8_t) const {
  const State& s = *s_;
  const Nanos now = s.machine.clock().Now();
  if (port == s.e + 0x802 || port == s.e + 0x803) return now;  // the test register runs freely
  if (port == s.e + 0x402 && s.Reg() == 1 && s.Channel() == 27) {
    return TimeOfFrame(FramesAt(now) + 1);
  }
  if ((port == s.e + 0x400 || port == s.e + 0x402) && s.Reg() == 1 && s.Channel() == 26) {
    return now;
  }
  if ((port == s.e || port == s.e + 2 || port == s.e + 0x400 || port == s.e + 0x402) && s.Reg() == 0) {
    return now;  // current pitch and address move while voices play
  }
  return kNever;
}

std::uint16_t Emu8000::base_port() const { return s_->base_port; }
std::uint32_t Emu8000::dram_kb() const { return s_->dram_kb; }
std::uint16_t Emu8000::PeekDram(std::uint32_t word_address) const { return s_->ReadMem(word_address); }
std::uint32_t Emu8000::CurrentAddress(int voice) const {
  return static_cast<std::uint32_t>(s_->voices[voice & 31].pos >> 32) & kAddressMask;
}
std::uint64_t Emu8000::FramesRendered() const { return static_cast<std::uint64_t>(s_->rendered); }

std::uint64_t Emu8000::NextSinkFrame() const { return static_cast<std::uint64_t>(s_->rendered) - s_->pending_frames; }

}  // namespace pc::emu8000
