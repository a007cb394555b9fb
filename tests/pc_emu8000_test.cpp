// The EMU8000 model at register level, driven through the port bus as a program would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "music/awe.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"

namespace {

using pc::Nanos;
using pc::emu8000::Emu8000;

constexpr std::uint16_t kE = 0x620;  // Data0 of a card at 220h
constexpr std::uint16_t kPtr = kE + 0x802;

struct Rig {
  explicit Rig(std::uint32_t dram_kb = 512) : machine(pc::MachineConfig{}), chip(machine, 0x220, dram_kb) {
    chip.SetAudioSink([this](const std::int16_t* s, std::size_t n) { audio.insert(audio.end(), s, s + 2 * n); });
  }
  // Selector encoding: bits 0-4 channel, bit 9 Data2, bits 10-12 register, 13-14 port group.
  static std::uint16_t Port(std::uint16_t sel) {
    return static_cast<std::uint16_t>(kE + 0x400 * ((sel >> 13) & 3) + ((sel & 0x200) ? 2 : 0));
  }
  void Select(std::uint16_t sel) {
    machine.bus().Out16(kPtr, static_cast<std::uint16_t>((((sel >> 10) & 7) << 5) | (sel & 31)));
  }
  void W(std::uint16_t sel, std::uint16_t v) {
    Select(sel);
    machine.bus().Out16(Port(sel), v);
  }
  void W32(std::uint16_t sel, std::uint32_t v) {
    Select(sel);
    machine.bus().Out16(Port(sel), static_cast<std::uint16_t>(v));
    machine.bus().Out16(static_cast<std::uint16_t>(Port(sel) + 2), static_cast<std::uint16_t>(v >> 16));
  }
  std::uint16_t R(std::uint16_t sel) {
    Select(sel);
    return machine.bus().In16(Port(sel));
  }
  void Run(double seconds) { machine.clock().AdvanceTo(machine.clock().Now() + static_cast<Nanos>(seconds * 1e9)); }
  // Sample memory: DMA write mode on voice 0, words streamed from `addr`.
  void Upload(std::uint32_t addr, const std::vector<std::int16_t>& words) {
    W(0x3400, 0x0080);
    W32(0x2000, 0x06000000);
    W32(0x2416, addr);
    Select(0x241A);
    for (std::int16_t w : words) machine.bus().Out16(kE + 0x400, static_cast<std::uint16_t>(w));
    W32(0x2000, 0);
  }
  // A voice as the driver's note-on leaves it, sends off.
  void Note(int v, std::uint16_t ip, std::uint8_t att, std::uint8_t pan_send, std::uint32_t start,
            std::uint32_t loop_start, std::uint32_t loop_end, std::uint8_t reverb = 0, std::uint8_t chorus = 0) {
    const std::uint16_t n = static_cast<std::uint16_t>(v);
    W32(0x0C00 | n, 0x0000FFFF);
    W(0x3200 | n, 0x7F7E);
    W(0x4000 | n, ip);
    W(0x4400 | n, static_cast<std::uint16_t>(0xFF00 | att));
    W(0x3000 | n, 0x8000);
    W32(0x0400 | n, 0x10000000 | (std::uint32_t{reverb} << 8));
    W32(0x1800 | n, (std::uint32_t{pan_send} << 24) | loop_start);
    W32(0x1C00 | n, (std::uint32_t{chorus} << 24) | loop_end);
    W32(0x2000 | n, start);
    W32(0x0000 | n, 0x10000000);
    W(0x3400 | n, 0x7F01);
  }
  void Enable() {
    W(0x241D, 0x0059);
    W(0x241E, 0x0020);
    W(0x241F, 0x0004);
  }
  // RMS of one channel over frames [from, to).
  double Rms(int ch, std::size_t from, std::size_t to) const {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double x = audio[2 * i + ch];
      sum += x * x;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
  }
  void Flush() { chip.Flush(machine.clock().Now()); }

  pc::Machine machine;
  Emu8000 chip;
  std::vector<std::int16_t> audio;
};

double Db(double a, double b) { return 20.0 * std::log10(a / b); }

TEST(Emu8000, PointerPortKeepsItsByteAndRunsItsTestRegister) {
  Rig rig;
  auto& bus = rig.machine.bus();
  bus.Out8(kPtr, 0x5A);
  EXPECT_EQ(bus.In8(kPtr), 0x5A);
  std::set<int> highs;
  bool seen1 = false, seen0_after = false;
  for (int i = 0; i < 128; ++i) {
    const std::uint16_t w = bus.In16(kPtr);
    EXPECT_EQ(w & 0xFF, 0x5A);
    highs.insert(w >> 8);
    if (i < 64) {
      if (w & 0x1000)
        seen1 = true;
      else if (seen1)
        seen0_after = true;
    }
  }
  EXPECT_GE(highs.size(), 2u);
  EXPECT_TRUE(seen1 && seen0_after);
}

TEST(Emu8000, IdentificationAndConfigurationReadBackAsTheChipAnswers) {
  Rig rig;
  const std::uint16_t id = rig.R(0x5C00);
  EXPECT_EQ(id & 0x8E, 0x0C);
  EXPECT_EQ(id & 0x0F, 0x0C);
  rig.W(0x241D, 0x59);
  rig.W(0x241E, 0x20);
  rig.W(0x241F, 0x00);
  EXPECT_EQ(rig.R(0x241D) & 0x7E, 0x58);
  EXPECT_EQ(rig.R(0x241E), 0x03);
  rig.W(0x241F, 0x06);
  EXPECT_EQ(rig.R(0x241E), 0x53);
  for (std::uint16_t g : {0, 2, 4, 6}) {
    for (std::uint16_t h : {0x00, 0x05, 0x1F}) {
      rig.W(0x241E, static_cast<std::uint16_t>((g << 4) | h));
      EXPECT_EQ(rig.R(0x241E) & 6, g) << "g=" << g << " h=" << h;
    }
  }
}

TEST(Emu8000, SampleCounterCountsAt44100AndAnnouncesItsNextStep) {
  Rig rig;
  const std::uint16_t w0 = rig.R(0x261B);
  rig.Run(1.0);
  const std::uint16_t w1 = rig.R(0x261B);
  rig.Run(1.0);
  const std::uint16_t w2 = rig.R(0x261B);
  EXPECT_EQ(static_cast<std::uint16_t>(w1 - w0), 44100);
  EXPECT_EQ(static_cast<std::uint16_t>(w2 - w0), 22664);
  const Nanos next = rig.machine.bus().NextChange(kE + 0x402);
  EXPECT_GT(next, rig.machine.clock().Now());
  EXPECT_LE(next - rig.machine.clock().Now(), 22676);
  rig.machine.clock().AdvanceTo(next);
  EXPECT_EQ(static_cast<std::uint16_t>(rig.R(0x261B) - w2), 1);
}

TEST(Emu8000, SampleMemoryStreamsWithAStaleFirstReadAndMirrors) {
  Rig rig(512);
  rig.Upload(0x200000, {0x1234, 0x5678});
  rig.W(0x3400, 0x0080);
  rig.W32(0x2000, 0x04000000);
  rig.W32(0x2414, 0x200000);
  rig.R(0x241A);  // stale
  EXPECT_EQ(rig.R(0x241A), 0x1234);
  EXPECT_EQ(rig.R(0x241A), 0x5678);
  // 512 KB: word 240000h lands on 200000h.
  rig.Upload(0x240000, {0x0BAD});
  EXPECT_EQ(rig.chip.PeekDram(0x200000), 0x0BAD);
  EXPECT_EQ(rig.chip.PeekDram(0x280000), 0x0BAD);
  // Without a voice in write mode the word is dropped.
  rig.W32(0x2416, 0x200010);
  rig.W(0x241A, 0x7777);
  EXPECT_EQ(rig.chip.PeekDram(0x200010), 0);
}

TEST(Emu8000, PitchSetsTheAddressRate) {
  struct Case {
    std::uint16_t ip;
    std::uint32_t lo, hi;
  };
  for (const Case& c : {Case{0xE000, 44099, 44101}, Case{0xD000, 22049, 22051}, Case{0xB000, 5512, 5513}}) {
    Rig rig;
    rig.Enable();
    rig.Note(1, c.ip, 0, 0x7F, 0x200000, 0x200000, 0x300000);
    const std::uint32_t a0 = rig.chip.CurrentAddress(1);
    rig.Run(1.0);
    rig.Flush();
    const std::uint32_t moved = rig.chip.CurrentAddress(1) - a0;
    EXPECT_GE(moved, c.lo) << std::hex << c.ip;
    EXPECT_LE(moved, c.hi) << std::hex << c.ip;
  }
}

TEST(Emu8000, LoopKeepsTheAddressBetweenItsPoints) {
  Rig rig;
  rig.Enable();
  rig.Note(2, 0xE7FF, 0, 0x7F, 0x200100, 0x200100, 0x200108);
  rig.Note(3, 0xE000, 0, 0x7F, 0x200200, 0x200200, 0x200201);
  for (int i = 0; i < 50; ++i) {
    rig.Run(0.0013);
    rig.Flush();
    const std::uint32_t a = rig.chip.CurrentAddress(2);
    EXPECT_GE(a, 0x200100u);
    EXPECT_LT(a, 0x200108u);
    EXPECT_EQ(rig.chip.CurrentAddress(3), 0x200200u);
  }
}

// A loop from just below sample memory into it: the word below reads as silence through the
// memory map, and nothing is read from outside the sample memory's words.
TEST(Emu8000, LoopFromJustBelowSampleMemoryReadsOnlyWhatTheMapHolds) {
  Rig rig;
  rig.Enable();
  rig.Upload(0x200000, std::vector<std::int16_t>(16, 8000));
  rig.Note(1, 0xE000, 0, 0x7F, 0x1FFFFE, 0x1FFFFE, 0x200008);
  rig.Run(0.05);
  rig.Flush();
  ASSERT_GE(rig.audio.size() / 2, 2205u);
  const double rms = rig.Rms(0, 441, 2205);
  EXPECT_GT(rms, 1000.0);
  EXPECT_LT(rms, 8000.0);
}

// A looped constant: the level over seconds, attenuation, pan, release and mute.
TEST(Emu8000, LoopedNoteHoldsItsLevelAndAttenuationPanAndReleaseDoWhatTheySay) {
  Rig rig;
  rig.Enable();
  rig.Upload(0x200000, std::vector<std::int16_t>(64, 10000));
  rig.Note(1, 0xE000, 0x00, 0x7F, 0x200000, 0x200010, 0x200030);
  rig.Note(2, 0xE000, 0x20, 0xFF, 0x200000, 0x200010, 0x200030);  // left only
  rig.Note(3, 0xE000, 0x00, 0x00, 0x200000, 0x200010, 0x200030);  // right only
  rig.Run(5.5);
  rig.Flush();
  ASSERT_GE(rig.audio.size() / 2, 44100u * 5);
  // Voice 1 alone would be 127/255 left, 128/255 right; voices 2 and 3 add to one side each.
  const double l = rig.Rms(0, 441, 882), l_late = rig.Rms(0, 44100 * 5, 44100 * 5 + 441);
  const double r = rig.Rms(1, 441, 882), r_late = rig.Rms(1, 44100 * 5, 44100 * 5 + 441);
  EXPECT_NEAR(Db(l, l_late), 0.0, 0.1);
  EXPECT_NEAR(Db(r, r_late), 0.0, 0.1);
  // The output stage passes the buses at unit gain.
  const double v1_l = 10000 * 127 / 255.0, v1_r = 10000 * 128 / 255.0;
  const double v3 = 10000;
  EXPECT_NEAR(r, v1_r + v3, 2.0);
  // Voice 2 at attenuation 20h: 12 dB below full scale.
  EXPECT_NEAR(Db(l - v1_l, v3), -12.0, 0.5);

  // Release at the fastest rate: below -60 dB within 25 ms.
  const std::size_t at = rig.audio.size() / 2;
  for (std::uint16_t v : {1, 2, 3}) rig.W(static_cast<std::uint16_t>(0x3400 | v), 0x807F);
  rig.Run(0.030);
  rig.Flush();
  const std::size_t after = at + 44100 * 25 / 1000;
  EXPECT_LT(Db(rig.Rms(0, after, after + 100) + 1e-9, l), -60.0);
  EXPECT_LT(Db(rig.Rms(1, after, after + 100) + 1e-9, r), -60.0);
}

// Decay and release ramp linearly in dB at the rate of their code: a full 96 dB takes 45.1 s / code
// below 10h and 2828 ms x 2^(-(code - 10h) / 16) from 10h up. A constant at half scale on the
// left alone, measured from the ramp's first sample (the attack's peak for a decay, the write for a
// release) to the first sample at or below -20 dB and -60 dB.
TEST(Emu8000, DecayAndReleaseReachTheirLevelsAtTheirCodesRates) {
  const struct {
    bool release;
    std::uint8_t code;
    double full_ms;  // the stated time of a 96 dB ramp
  } cases[] = {
      {false, 0x01, 45100.0}, {false, 0x10, 2828.0}, {false, 0x30, 707.0}, {false, 0x60, 88.375},
      {true, 0x08, 5637.5},   {true, 0x20, 1414.0},  {true, 0x50, 176.75}, {true, 0x7F, 22.9571},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.release ? "release " : "decay ") + std::to_string(c.code));
    Rig rig;
    rig.Enable();
    rig.Upload(0x200000, std::vector<std::int16_t>(64, 16000));
    rig.Note(1, 0xE000, 0x00, 0xFF, 0x200000, 0x200010, 0x200030);
    rig.W(0x3201, 0x7F7F);                  // the fastest attack, no hold
    if (!c.release) rig.W(0x3401, c.code);  // decay toward silence
    rig.Run(0.050);
    rig.Flush();
    std::size_t start = 0;
    double full = 0;
    if (c.release) {
      start = rig.audio.size() / 2;
      full = std::abs(rig.audio[2 * start - 2]);
      rig.W(0x3401, static_cast<std::uint16_t>(0x8000 | c.code));
    } else {
      for (std::size_t i = 0; i < rig.audio.size() / 2; ++i) {
        if (std::abs(rig.audio[2 * i]) > full) {
          full = std::abs(rig.audio[2 * i]);
          start = i;
        }
      }
    }
    ASSERT_GT(full, 15000.0);
    rig.Run(c.full_ms * 0.65 / 1000.0 + 0.010);
    rig.Flush();
    for (const double db : {-20.0, -60.0}) {
      const double level = full * std::pow(10.0, db / 20.0);
      std::size_t at = start;
      while (at < rig.audio.size() / 2 && std::abs(rig.audio[2 * at]) > level) ++at;
      const double measured_ms = static_cast<double>(at - start) * 1000.0 / 44100.0;
      const double stated_ms = c.full_ms * -db / 96.0;
      EXPECT_NEAR(measured_ms, stated_ms, stated_ms * 0.01) << db << " dB";
    }
  }
}

TEST(Emu8000, FirstNoteAfterResetSoundsAtOnceAndMuteSilences) {
  Rig rig;
  rig.W(0x241D, 0x0059);
  rig.W(0x241E, 0x0020);
  rig.W(0x241F, 0x0000);
  rig.Upload(0x200000, std::vector<std::int16_t>(64, 8000));
  rig.W(0x3000 | 1, 0x0000);  // reset leaves the longest volume delay
  rig.Note(1, 0xE000, 0, 0x7F, 0x200000, 0x200010, 0x200030);
  rig.Run(0.2);
  rig.Flush();
  EXPECT_EQ(rig.Rms(0, 0, rig.audio.size() / 2), 0.0) << "muted until HWCF3 bit 2";
  rig.W(0x241F, 0x0004);
  const std::size_t from = rig.audio.size() / 2;
  rig.Run(0.010);
  rig.Flush();
  EXPECT_GT(rig.Rms(0, from + 300, from + 441), 1000.0);
}

// A full-scale voice centred comes out at about -6 dB per channel; with Room 1 written into the
// effects-program words and its reverb send at FFh, the wet energy equals the dry and the first
// reflection arrives 5 ms after the sound.
TEST(Emu8000, FullScaleVoiceAndItsReverbReturnAtTheReferenceLevels) {
  Rig rig;
  rig.Enable();
  for (std::size_t k = 0; k < awe::ReverbTargets.size(); ++k) {
    const std::uint8_t t = awe::ReverbTargets[k];
    rig.W(static_cast<std::uint16_t>(awe::InitSelectors[t >> 5] | (t & 31)), awe::ReverbTable[0][k]);
  }
  std::vector<std::int16_t> words(4096, 32767);  // a full-scale loop at 200000h
  words[2000] = 30000;                           // one impulse at 200700h, zeros around it
  std::fill(words.begin() + 1001, words.begin() + 2000, std::int16_t{0});
  std::fill(words.begin() + 2001, words.end(), std::int16_t{0});
  rig.Upload(0x200000, words);
  rig.Note(2, 0xE000, 0x00, 0x80, 0x200000, 0x200100, 0x200200);
  rig.Run(0.1);
  rig.Flush();
  EXPECT_NEAR(Db(rig.Rms(0, 2000, 4000), 32768), -6.0, 0.1);
  EXPECT_NEAR(Db(rig.Rms(1, 2000, 4000), 32768), -6.0, 0.1);
  rig.W(0x3400 | 2, 0x807F);
  rig.Run(0.1);
  rig.Flush();
  const std::size_t from = rig.audio.size() / 2;
  rig.Note(1, 0xE000, 0x00, 0x80, 0x2003E8, 0x200F00, 0x200F08, 0xFF);
  rig.Run(3.0);
  rig.Flush();
  std::size_t peak = from;
  for (std::size_t i = from; i < rig.audio.size() / 2; ++i) {
    if (std::abs(rig.audio[2 * i]) > std::abs(rig.audio[2 * peak])) peak = i;
  }
  double wet = 0;
  std::size_t first = 0;
  for (std::size_t i = peak + 1; i < rig.audio.size() / 2; ++i) {
    const double x = rig.audio[2 * i];
    wet += x * x;
    if (first == 0 && std::abs(x) > 0.1 * std::abs(rig.audio[2 * peak])) first = i;
  }
  const double dry = static_cast<double>(rig.audio[2 * peak]) * rig.audio[2 * peak];
  EXPECT_NEAR(10 * std::log10(wet / dry), 0.0, 1.0);
  EXPECT_NEAR(1000.0 * static_cast<double>(first - peak) / 44100, 5.0, 0.1);
}

// With no one listening the chip mixes nothing, but its voices move as they do when heard: every
// address the program can read is the same, through loops shorter than a step, envelopes that
// end, an engine-off voice and the top of the address space.
TEST(Emu8000, VoicesMoveAlikeHeardOrUnheard) {
  Rig heard, unheard;
  unheard.chip.SetAudioSink(nullptr);
  for (Rig* r : {&heard, &unheard}) {
    r->Enable();
    r->Note(1, 0xE000, 0, 0x7F, 0x200000, 0x200010, 0x200030);
    r->Note(2, 0xFFFF, 0, 0x7F, 0x200000, 0x200004, 0x200007);  // about 4 words a sample, loop of 3
    r->Note(3, 0xD123, 0, 0x7F, 0x200000, 0x200400, 0x200100);  // end before start: no loop
    r->Note(4, 0xE000, 0, 0x7F, 0x200000, 0x200010, 0x200030);
    r->W(0x3000 | 4, 0x7F00);  // a delay, then a slow attack
    r->W(0x3200 | 4, 0x0010);
    r->Note(5, 0xE800, 0, 0x7F, 0x200000, 0x200010, 0x200030);
    r->W(0x3400 | 5, 0x8030);  // a slow release that ends
    r->Note(6, 0xE000, 0, 0x7F, 0x200000, 0x200010, 0x200030);
    r->W32(0x0800 | 6, 0x40000000);  // engine off, fixed volume
    r->W(0x3400 | 6, 0x0080);
    r->Note(7, 0xE95C, 0, 0x7F, 0xFFF000, 0xFFFF80, 0xFFFFFF);  // a loop at the very top
    r->Note(8, 0xE000, 0, 0x7F, 0xFFFFF0, 0x200100, 0x200010);  // runs over the top
  }
  const double steps[] = {0.0003, 0.011, 0.0231, 0.1, 0.0007, 0.5, 0.031, 1.7, 0.013, 2.9};
  for (int round = 0; round < 3; ++round) {
    for (double t : steps) {
      if (round == 1 && t > 1.0) {
        for (Rig* r : {&heard, &unheard}) r->W(0x3400 | 1, 0x807F);  // voice 1 released at once
      }
      for (Rig* r : {&heard, &unheard}) {
        r->Run(t);
        r->Flush();
      }
      for (int v = 0; v < 32; ++v) {
        ASSERT_EQ(heard.chip.CurrentAddress(v), unheard.chip.CurrentAddress(v)) << "voice " << v << " after " << t;
      }
    }
  }
  EXPECT_EQ(unheard.audio.size(), 0u);
  EXPECT_EQ(heard.chip.FramesRendered(), unheard.chip.FramesRendered());
}

// A listener that comes late (a run that goes ahead unheard to a moment) hears, once the effects'
// tail has passed, the very samples of a run heard from its start: the voices moved alike, and
// the reverb's lines and the chorus's LFO moved on while nothing was mixed.
TEST(Emu8000, ALateListenerHearsWhatAWholeRunDoesAfterTheEffectsTail) {
  Rig whole, late;
  late.chip.SetAudioSink(nullptr);
  std::vector<std::int16_t> words(4096);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::int16_t>((i * 2654435761u) >> 17);
  const auto chorus = awe::ChorusTable[1];
  for (Rig* r : {&whole, &late}) {
    r->Enable();
    for (std::size_t k = 0; k < awe::ReverbTargets.size(); ++k) {
      const std::uint8_t t = awe::ReverbTargets[k];
      r->W(static_cast<std::uint16_t>(awe::InitSelectors[t >> 5] | (t & 31)), awe::ReverbTable[2][k]);
    }
    r->W(awe::kInit3 | 0x09, static_cast<std::uint16_t>(chorus[0]));
    r->W(awe::kInit3 | 0x0C, static_cast<std::uint16_t>(chorus[1]));
    r->W(awe::kInit4 | 0x03, static_cast<std::uint16_t>(chorus[2]));
    r->W32(awe::kHwcf4, chorus[3]);
    r->W32(awe::kHwcf5, chorus[4]);
    r->Upload(0x200000, words);
  }
  // Notes come and go, with and without sends, and stretches of silence longer than the tail.
  const struct {
    double at;
    int voice;
    std::uint8_t reverb, chorus;  // 0, 0 and no pitch: the voice is released
    std::uint16_t pitch;
  } score[] = {{0.0, 1, 0xC0, 0x80, 0xE000},
               {0.4, 2, 0, 0xFF, 0xE400},
               {1.7, 1, 0, 0, 0},
               {2.3, 3, 0x60, 0, 0xDC00},
               {3.1, 2, 0, 0, 0},
               {3.2, 3, 0, 0, 0},
               {9.5, 4, 0xFF, 0xFF, 0xE200},
               {10.8, 5, 0x20, 0x40, 0xE100}};
  const double kListen = 11.05, kEnd = 18.0;
  double now = 0;
  std::size_t next = 0;
  std::uint64_t first = 0;
  while (now < kEnd) {
    for (; next < std::size(score) && score[next].at <= now; ++next) {
      const auto& n = score[next];
      for (Rig* r : {&whole, &late}) {
        if (n.pitch == 0) {
          r->W(static_cast<std::uint16_t>(0x3400 | n.voice), 0x807F);
        } else {
          r->Note(n.voice, n.pitch, 0x10, 0x60, 0x200000, 0x200100, 0x200F00, n.reverb, n.chorus);
        }
      }
    }
    if (now < kListen && now + 0.0137 >= kListen) {
      late.chip.SetAudioSink(
          [&late](const std::int16_t* s, std::size_t n) { late.audio.insert(late.audio.end(), s, s + 2 * n); });
      first = late.chip.NextSinkFrame();
    }
    now += 0.0137;
    for (Rig* r : {&whole, &late}) {
      r->Run(0.0137);
      if (static_cast<int>(now * 1000) % 3 == 0) r->Flush();
    }
  }
  for (Rig* r : {&whole, &late}) r->Flush();
  ASSERT_GT(first, 0u);
  ASSERT_EQ(whole.audio.size(), late.audio.size() + 2 * first);
  const auto tail = static_cast<std::size_t>(pc::emu8000::kEffectTailFrames);
  const std::size_t from = tail, frames = late.audio.size() / 2;
  ASSERT_GT(frames, from + 44100);
  std::size_t differ = 0;
  for (std::size_t i = 2 * from; i < late.audio.size(); ++i) differ += late.audio[i] != whole.audio[2 * first + i];
  EXPECT_EQ(differ, 0u) << "of " << late.audio.size() - 2 * from << " samples";
  EXPECT_GT(whole.Rms(0, first + from, first + frames), 100.0);  // there is sound to compare
}

TEST(Emu8000, RendersExactlyToEmulatedTime) {
  Rig rig;
  rig.Run(1.2345);
  rig.Flush();
  EXPECT_EQ(rig.audio.size() / 2, static_cast<std::size_t>(1.2345 * 44100));
  EXPECT_EQ(rig.chip.FramesRendered(), rig.audio.size() / 2);
}

}  // namespace
