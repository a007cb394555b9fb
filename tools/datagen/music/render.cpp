/*
 * Serialises interleaved stereo samples into one WAVE file in memory: a 44-byte header whose sizes
 * are computed up front, then the samples, low byte first.
 */
#include "music/render.h"

namespace music {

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
  // This size leaves out the tag and the size field themselves: two stereo frames make 8 data
  // bytes, so 44 here in a 52-byte file.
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
