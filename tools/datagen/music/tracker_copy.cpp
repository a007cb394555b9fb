#include "music/tracker_copy.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "formats/module.h"

namespace music {
namespace fm = formats::module;
namespace {

std::uint16_t Be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
void PutBe16(std::vector<std::uint8_t>& b, std::size_t at, std::size_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// The tracker volume (0-64, linear) that gives the level the show's chip gives the parameter.
std::uint8_t TrackerVolume(std::uint8_t parameter) {
  const int att = fm::AttenuationFor(parameter) & 0xFF;
  if (att == 0xFF) return 0;
  return static_cast<std::uint8_t>(std::lround(64.0 * std::pow(10.0, -0.375 * att / 20.0)));
}

// 4-point Catmull-Rom interpolation of x at t; reads past the end wrap into the loop [ls, le)
// when there is one, else are silence.
double At(const std::vector<double>& x, double t, std::size_t ls, std::size_t le) {
  const auto i = static_cast<std::int64_t>(std::floor(t));
  const double f = t - static_cast<double>(i);
  auto w = [&](std::int64_t k) {
    if (k < 0) return 0.0;
    auto u = static_cast<std::size_t>(k);
    if (le > ls) {
      while (u >= le) u -= le - ls;
    }
    return u < x.size() ? x[u] : 0.0;
  };
  const double y0 = w(i - 1), y1 = w(i), y2 = w(i + 1), y3 = w(i + 2);
  return y1 + 0.5 * f * (y2 - y0 + f * (2 * y0 - 5 * y1 + 4 * y2 - y3 + f * (3 * (y1 - y2) + y3 - y0)));
}

}  // namespace

std::vector<std::uint8_t> TrackerCopy(const std::vector<std::uint8_t>& mod) {
  if (mod.size() < fm::kHeaderSize) throw std::invalid_argument("module shorter than its header");
  if (!std::equal(fm::kSignature, fm::kSignature + fm::kSignatureSize, mod.begin() + fm::kSignatureOffset))
    throw std::invalid_argument("no M.K. signature");
  int highest = 0;
  for (int p = 0; p < fm::kOrderCount; ++p) highest = std::max<int>(highest, mod[fm::kOrderListOffset + p]);
  const std::size_t pattern_bytes = static_cast<std::size_t>(highest + 1) * fm::kPatternSize;
  std::size_t data_bytes = 0;
  for (int s = 1; s <= fm::kSamplesWithData; ++s) {
    data_bytes += 2u * Be16(mod, fm::SampleHeaderOffset(s) + fm::kSampleLengthOffset);
  }
  if (mod.size() < fm::kHeaderSize + pattern_bytes + data_bytes)
    throw std::invalid_argument("module shorter than its patterns and samples");

  std::vector<std::uint8_t> out(mod.begin(),
                                mod.begin() + static_cast<std::ptrdiff_t>(fm::kHeaderSize + pattern_bytes));
  // Notes as the show plays them: its level as a volume command; cells it does not play, empty.
  for (std::size_t at = fm::kPatternDataOffset; at < fm::kHeaderSize + pattern_bytes; at += fm::kCellSize) {
    fm::Cell c = fm::UnpackCell(out[at], out[at + 1], out[at + 2], out[at + 3]);
    c = fm::NoteForPeriod(c.period) < 0 ? fm::Cell{} : fm::Cell{c.sample, c.period, 0xC, TrackerVolume(c.param)};
    const auto b = fm::PackCell(c);
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }

  std::size_t src = fm::kHeaderSize + pattern_bytes;
  for (int s = 1; s <= fm::kSamplesWithData; ++s) {
    const std::size_t h = fm::SampleHeaderOffset(s);
    const std::size_t bytes = 2u * Be16(mod, h + fm::kSampleLengthOffset);
    // The words as the chip holds them: the loader zeroes the last 21 bytes first.
    std::vector<std::uint8_t> staged(mod.begin() + static_cast<std::ptrdiff_t>(src),
                                     mod.begin() + static_cast<std::ptrdiff_t>(src + bytes));
    src += bytes;
    if (bytes >= 20)
      std::fill(staged.end() - static_cast<std::ptrdiff_t>(std::min(bytes, fm::kZeroedTailBytes)), staged.end(), 0);
    const std::size_t n = bytes / 2;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(staged[2 * i] | (staged[2 * i + 1] << 8)));
    }
    const std::size_t ls = Be16(mod, h + fm::kSampleLoopStartOffset), ll = Be16(mod, h + fm::kSampleLoopLengthOffset);
    const bool looped = ls != 0 && ll > 1;
    // A tracker loop holds an even number of bytes, so a loop resampled by the exact ratio is
    // rounded, which tunes it by up to 1731 / length cents (a 168-word loop becomes 252 bytes
    // for 252.56: 3.8 cents sharp). The loop's content repeats, so the copy's loop may hold it
    // several times over: the fewest repeats whose rounding stays within kLoopCents.
    double ratio = kTrackerRateRatio;
    std::size_t new_ls = 0, new_ll = 1;
    if (looped) {
      double best = 1e9;
      for (std::size_t q = 1; q <= 64; ++q) {
        const double exact = static_cast<double>(q * ll) * kTrackerRateRatio;
        const auto even = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(exact / 2)) * 2);
        if (static_cast<double>(ls) * kTrackerRateRatio + static_cast<double>(even) > 65534 - 2) break;
        const double cents = std::abs(1200 * std::log2(exact / static_cast<double>(even)));
        if (cents < best) {
          best = cents;
          new_ll = even;
          ratio = static_cast<double>(even) / static_cast<double>(q * ll);
        }
        if (cents <= kLoopCents) break;
      }
      new_ls = static_cast<std::size_t>(std::lround(static_cast<double>(ls) * ratio / 2)) * 2;
    }
    std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(static_cast<double>(n) * ratio) / 2 * 2, 65534);
    if (looped) len = std::min<std::size_t>(std::max(len, new_ls + new_ll), 65534);
    for (std::size_t j = 0; j < len; ++j) {
      const double v = At(x, static_cast<double>(j) / ratio, looped ? ls : 0, looped ? ls + ll : 0) / 256.0;
      out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp<long>(std::lround(v), -128, 127))));
    }
    PutBe16(out, h + fm::kSampleLengthOffset, len / 2);
    out[h + fm::kSampleFinetuneOffset] = 0;
    PutBe16(out, h + fm::kSampleLoopStartOffset, looped ? new_ls / 2 : 0);
    PutBe16(out, h + fm::kSampleLoopLengthOffset, looped ? new_ll / 2 : 1);
  }
  // Sample 31's data is never read by the show.
  PutBe16(out, fm::SampleHeaderOffset(fm::kSampleCount) + fm::kSampleLengthOffset, 0);
  return out;
}

}  // namespace music
