#include "music/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "formats/module.h"

namespace music {
namespace fm = formats::module;
namespace {

std::uint16_t Be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

struct SampleInfo {
  std::uint16_t length = 0;       // bytes
  std::int32_t loop_start = 0;    // words
  std::uint16_t loop_length = 0;  // words
  std::uint32_t start = 0;        // word offset in sample memory
};

struct Note {
  std::uint8_t sample = 0;
  std::uint16_t pitch = fm::kNoNote;
  std::uint8_t attenuation = 0;  // low byte as the chip gets it
};

struct Voice {
  bool on = false;
  double pos = 0;  // word address
  double step = 0;
  double loop_start = 0, loop_end = 0;
  double gain = 0;
  int attack = 0;  // output samples into the attack ramp
};

constexpr int kAttackSamples = 265;  // about 6 ms: the note-on attack rate 7Eh

}  // namespace

std::vector<std::int16_t> RenderModule(const std::vector<std::uint8_t>& mod, int first_position, int positions) {
  if (mod.size() < fm::kHeaderSize) throw std::invalid_argument("render: module shorter than its header");
  if (!std::equal(fm::kSignature, fm::kSignature + fm::kSignatureSize, mod.begin() + fm::kSignatureOffset))
    throw std::invalid_argument("render: no M.K. signature");

  std::array<SampleInfo, fm::kSampleCount + 1> smp{};
  for (int s = 1; s <= fm::kSampleCount; ++s) {
    const std::size_t h = fm::SampleHeaderOffset(s);
    SampleInfo& i = smp[static_cast<std::size_t>(s)];
    i.length = static_cast<std::uint16_t>(Be16(mod, h + fm::kSampleLengthOffset) * 2);
    const auto a = static_cast<std::int16_t>(static_cast<std::uint16_t>(Be16(mod, h + fm::kSampleLoopStartOffset) * 2));
    const auto q = static_cast<std::uint16_t>(Be16(mod, h + fm::kSampleLoopLengthOffset) * 2);
    if (a == 0) {
      i.loop_start = i.length >> 1;
      i.loop_length = 1;
    } else {
      i.loop_start = a / 2;
      i.loop_length = q >> 1;
    }
  }
  const int song_length = mod[fm::kSongLengthOffset];
  std::array<std::uint8_t, fm::kOrderCount + 1> orders{};
  int highest = 0;
  for (int p = 1; p <= fm::kOrderCount; ++p) {
    orders[static_cast<std::size_t>(p)] = mod[fm::kOrderListOffset + static_cast<std::size_t>(p - 1)];
    highest = std::max<int>(highest, orders[static_cast<std::size_t>(p)]);
  }
  const std::size_t pattern_bytes = static_cast<std::size_t>(highest + 1) * fm::kPatternSize;
  std::size_t total_samples = 0;
  for (int s = 1; s <= fm::kSamplesWithData; ++s) total_samples += smp[static_cast<std::size_t>(s)].length;
  if (mod.size() < fm::kHeaderSize + pattern_bytes + total_samples)
    throw std::invalid_argument("render: module shorter than its patterns and samples");

  std::vector<Note> notes(static_cast<std::size_t>(highest + 1) * fm::kRows * fm::kChannels);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::size_t at = fm::kPatternDataOffset + i * fm::kCellSize;
    const fm::Cell c = fm::UnpackCell(mod[at], mod[at + 1], mod[at + 2], mod[at + 3]);
    const int k = fm::NoteForPeriod(c.period);
    notes[i].sample = c.sample;
    notes[i].pitch = k < 0 ? fm::kNoNote : fm::PitchForNote(k);
    notes[i].attenuation = static_cast<std::uint8_t>(fm::AttenuationFor(c.param) & 0xFF);
  }

  // Sample memory: each sample at the running offset, which advances by its length in bytes.
  std::vector<std::int16_t> dram(total_samples + 64, 0);
  std::size_t src = fm::kHeaderSize + pattern_bytes;
  std::uint32_t offset = 0;
  for (int s = 1; s <= fm::kSamplesWithData; ++s) {
    SampleInfo& i = smp[static_cast<std::size_t>(s)];
    i.start = offset;
    std::vector<std::uint8_t> staged(mod.begin() + static_cast<std::ptrdiff_t>(src),
                                     mod.begin() + static_cast<std::ptrdiff_t>(src + i.length));
    const std::size_t n = i.length >> 1;
    if (2 * n >= 20) {
      const std::size_t from = 2 * n >= fm::kZeroedTailBytes ? 2 * n - fm::kZeroedTailBytes : 0;
      std::fill(staged.begin() + static_cast<std::ptrdiff_t>(from), staged.begin() + static_cast<std::ptrdiff_t>(2 * n),
                0);
    }
    for (std::size_t w = 0; w < n; ++w) {
      dram[offset + w] =
          static_cast<std::int16_t>(static_cast<std::uint16_t>(staged[2 * w] | (staged[2 * w + 1] << 8)));
    }
    src += i.length;
    offset += i.length;
  }
  smp[fm::kSampleCount].start = offset;

  auto word = [&](std::int64_t a) -> double {
    return (a >= 0 && static_cast<std::size_t>(a) < dram.size()) ? dram[static_cast<std::size_t>(a)] : 0.0;
  };

  if (positions <= 0) {
    first_position = 1;
    positions = std::max(song_length, 1);
  }
  int pos = std::clamp(first_position, 1, fm::kOrderCount);
  std::vector<std::int16_t> out(static_cast<std::size_t>(positions) * fm::kRows * kSamplesPerRow * 2);
  std::array<Voice, fm::kChannels> voices{};
  // Voices are centred: the chip's left bus gets 127/255, the right 128/255.
  const double left = 127.0 / 255.0, right = 128.0 / 255.0;
  std::size_t o = 0;
  for (int played = 0; played < positions; ++played) {
    const int pattern = orders[static_cast<std::size_t>(pos)];
    for (int row = 0; row < fm::kRows; ++row) {
      for (int c = 0; c < fm::kChannels; ++c) {
        const Note& n =
            notes[(static_cast<std::size_t>(pattern) * fm::kRows + static_cast<std::size_t>(row)) * fm::kChannels +
                  static_cast<std::size_t>(c)];
        if (n.pitch == fm::kNoNote || n.sample == 0 || n.sample > fm::kSampleCount) continue;
        const SampleInfo& s = smp[n.sample];
        Voice& v = voices[static_cast<std::size_t>(c)];
        v.on = true;
        v.pos = s.start;
        v.step = std::exp2((static_cast<int>(n.pitch) - 0xE000) / 4096.0);
        v.loop_start = static_cast<double>(s.start) + s.loop_start - 4;
        v.loop_end = static_cast<double>(s.start) + s.loop_start + s.loop_length - 4;
        v.gain = n.attenuation == 0xFF ? 0.0 : std::pow(10.0, -0.375 * n.attenuation / 20.0);
        v.attack = 0;
      }
      for (int t = 0; t < kSamplesPerRow; ++t) {
        double mix = 0;
        for (Voice& v : voices) {
          if (!v.on) continue;
          const auto a = static_cast<std::int64_t>(v.pos);
          const double f = v.pos - static_cast<double>(a);
          // The word heard at address a is a + 1; cubic between a + 1 and a + 2.
          const double y0 = word(a), y1 = word(a + 1), y2 = word(a + 2), y3 = word(a + 3);
          const double s =
              y1 + 0.5 * f * (y2 - y0 + f * (2 * y0 - 5 * y1 + 4 * y2 - y3 + f * (3 * (y1 - y2) + y3 - y0)));
          const double env = v.attack < kAttackSamples ? static_cast<double>(v.attack) / kAttackSamples : 1.0;
          ++v.attack;
          mix += s * v.gain * env;
          v.pos += v.step;
          if (v.loop_end > v.loop_start) {
            while (v.pos >= v.loop_end) v.pos -= v.loop_end - v.loop_start;
          }
        }
        out[o++] = static_cast<std::int16_t>(std::clamp(std::lround(mix * left), -32768L, 32767L));
        out[o++] = static_cast<std::int16_t>(std::clamp(std::lround(mix * right), -32768L, 32767L));
      }
    }
    ++pos;
    if (pos > song_length) pos = 1;
  }
  return out;
}

std::vector<std::uint8_t> WavFile(const std::vector<std::int16_t>& stereo, int rate) {
  const std::uint32_t data = static_cast<std::uint32_t>(stereo.size() * 2);
  std::vector<std::uint8_t> w;
  w.reserve(44 + data);
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    w.push_back(static_cast<std::uint8_t>(v & 0xFF));
    w.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint8_t>(t[i]));
  };
  tag("RIFF");
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * 4);
  u16(4);
  u16(16);
  tag("data");
  u32(data);
  for (std::int16_t s : stereo) u16(static_cast<std::uint16_t>(s));
  return w;
}

}  // namespace music
