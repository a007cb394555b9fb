/*
 * Turns a Module into one flat byte image: header, then patterns, then sample data. WriteModule
 * validates first, because the later casts and the pattern indexing rely on those limits, then
 * allocates the whole image and fills it by offset. HighestOrder decides how many patterns are
 * stored, for the size and the writing alike, so the two must keep agreeing. Header fields are
 * big-endian, while sample words are little-endian.
 */
#include "music/module_writer.h"

#include <algorithm>
#include <stdexcept>

namespace music {
namespace fm = formats::module;
namespace {

void PutBe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 8);
  out[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// Orders {0, 2, 1} give 2, so patterns 0 to 2 are stored and later ones in the module are dropped.
// An empty list gives 0, which Validate rejects separately.
std::size_t HighestOrder(const Module& m) {
  std::size_t h = 0;
  for (auto o : m.orders) h = std::max<std::size_t>(h, o);
  return h;
}

void Validate(const Module& m) {
  if (m.samples.size() > static_cast<std::size_t>(fm::kSampleCount))
    throw std::invalid_argument("module: more than 31 samples");
  if (m.orders.empty() || m.orders.size() > static_cast<std::size_t>(fm::kOrderCount))
    throw std::invalid_argument("module: song length must be 1 to 128 positions");
  if (HighestOrder(m) >= m.patterns.size()) throw std::invalid_argument("module: an order names a missing pattern");
  for (const auto& s : m.samples) {
    if (s.data.size() % 2 != 0) throw std::invalid_argument("module: sample '" + s.name + "' has an odd byte count");
    if (s.data.size() / 2 > 0xFFFF) throw std::invalid_argument("module: sample '" + s.name + "' is too long");
    // A loop start of 0 means no loop, so its length goes unchecked. A loop may end exactly at the
    // sample's end: start 72 plus length 168 is 240, which fits 256 words.
    if (s.loop_start != 0 && std::size_t{s.loop_start} + s.loop_length > s.data.size() / 2)
      throw std::invalid_argument("module: sample '" + s.name + "' loops past its end");
  }
}

}  // namespace

std::vector<std::uint8_t> WordsToBytes(const std::vector<std::int16_t>& words) {
  std::vector<std::uint8_t> out(words.size() * 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(words[i]);
    // Low byte first: -2 is 0xFFFE and is stored as FE FF.
    out[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  return out;
}

std::vector<std::int16_t> BytesToWords(const std::uint8_t* bytes, std::size_t count) {
  // `count` is in bytes; an odd last byte is ignored.
  std::vector<std::int16_t> w(count / 2);
  for (std::size_t i = 0; i < w.size(); ++i) {
    w[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return w;
}

std::size_t ModuleSize(const Module& m) {
  std::size_t n = fm::kHeaderSize + (HighestOrder(m) + 1) * fm::kPatternSize;
  for (const auto& s : m.samples) n += s.data.size();
  return n;
}

std::vector<std::uint8_t> WriteModule(const Module& m) {
  Validate(m);
  // The zero fill pads short titles and names, and leaves unused sample slots with length 0.
  std::vector<std::uint8_t> out(ModuleSize(m), 0);
  for (std::size_t i = 0; i < fm::kTitleSize && i < m.title.size(); ++i) {
    out[fm::kTitleOffset + i] = static_cast<std::uint8_t>(m.title[i]);
  }
  for (int s = 1; s <= fm::kSampleCount; ++s) {
    const std::size_t h = fm::SampleHeaderOffset(s);
    if (static_cast<std::size_t>(s) > m.samples.size()) {
      // Unused slots get the same loop length of 1 as samples without a loop.
      PutBe16(out, h + fm::kSampleLoopLengthOffset, 1);
      continue;
    }
    const ModuleSample& smp = m.samples[static_cast<std::size_t>(s - 1)];
    for (std::size_t i = 0; i < fm::kSampleNameSize && i < smp.name.size(); ++i) {
      out[h + fm::kSampleNameOffset + i] = static_cast<std::uint8_t>(smp.name[i]);
    }
    PutBe16(out, h + fm::kSampleLengthOffset, static_cast<std::uint16_t>(smp.data.size() / 2));
    out[h + fm::kSampleFinetuneOffset] = 0;
    out[h + fm::kSampleVolumeOffset] = smp.volume;
    const bool looped = smp.loop_start != 0;
    PutBe16(out, h + fm::kSampleLoopStartOffset, looped ? smp.loop_start : 0);
    PutBe16(out, h + fm::kSampleLoopLengthOffset, looped ? smp.loop_length : 1);
  }
  out[fm::kSongLengthOffset] = static_cast<std::uint8_t>(m.orders.size());
  out[fm::kRestartOffset] = 127;
  std::copy(m.orders.begin(), m.orders.end(), out.begin() + fm::kOrderListOffset);
  std::copy(fm::kSignature, fm::kSignature + fm::kSignatureSize, out.begin() + fm::kSignatureOffset);

  const std::size_t patterns = HighestOrder(m) + 1;
  for (std::size_t p = 0; p < patterns; ++p) {
    for (int r = 0; r < fm::kRows; ++r) {
      for (int c = 0; c < fm::kChannels; ++c) {
        const auto b = fm::PackCell(m.patterns[p][static_cast<std::size_t>(r * fm::kChannels + c)]);
        std::copy(b.begin(), b.end(), out.begin() + fm::kPatternDataOffset + fm::CellOffset(static_cast<int>(p), r, c));
      }
    }
  }
  // The headers store lengths but no offsets, so samples must follow the last stored pattern in
  // slot order without gaps.
  std::size_t at = fm::kPatternDataOffset + patterns * fm::kPatternSize;
  for (const auto& s : m.samples) {
    std::copy(s.data.begin(), s.data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    at += s.data.size();
  }
  return out;
}

}  // namespace music
