// The 4:3 picture a screenshot holds: an area average over the frame.
#include <algorithm>

#include "host/picture/picture.h"

namespace host {

namespace {

// Box-filter taps of one axis: for each output index, the source indices it covers and their
// weights, in units where the weights of one output index sum to `src`.
struct Tap {
  int index;
  int weight;
};
// Both axes are laid on one integer scale where a source pixel is `dst` long and an output pixel
// `src` long, so overlaps are exact. For 200 lines to 960, output 4 covers 800 to 1000: source 0
// ends at 960 and weighs 160, source 1 weighs 40, together 200.
std::vector<std::vector<Tap>> Taps(int src, int dst) {
  std::vector<std::vector<Tap>> taps(dst);
  for (int t = 0; t < dst; ++t) {
    const long begin = static_cast<long>(t) * src, end = static_cast<long>(t + 1) * src;
    for (long i = begin / dst; i * dst < end; ++i) {
      const long lo = std::max(begin, i * dst), hi = std::min(end, (i + 1) * dst);
      if (hi > lo) taps[t].push_back({static_cast<int>(i), static_cast<int>(hi - lo)});
    }
  }
  return taps;
}

}  // namespace

Image ScaleTo4x3(const pc::vga::Frame& frame) {
  Image out;
  // The pixel count must match the size, as the loops below index by width and height without
  // further checks.
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height) {
    return out;
  }
  out.width = frame.width > 640 ? 1440 : 1280;
  out.height = out.width * 3 / 4;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  const auto cols = Taps(frame.width, out.width);
  const auto rows = Taps(frame.height, out.height);
  // The weights of one output pixel sum to width times height, so dividing by this keeps a flat
  // colour exact.
  const std::uint64_t norm = static_cast<std::uint64_t>(frame.width) * frame.height;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      std::uint64_t r = 0, g = 0, b = 0;
      for (const Tap& ty : rows[y]) {
        const std::uint32_t* line = frame.pixels.data() + static_cast<std::size_t>(ty.index) * frame.width;
        for (const Tap& tx : cols[x]) {
          const std::uint64_t w = static_cast<std::uint64_t>(ty.weight) * tx.weight;
          const std::uint32_t p = line[tx.index];
          r += w * ((p >> 16) & 0xFF);
          g += w * ((p >> 8) & 0xFF);
          b += w * (p & 0xFF);
        }
      }
      // Adding half the divisor rounds to the nearest value; the result stays within 255.
      const auto round = [norm](std::uint64_t v) { return static_cast<std::uint32_t>((v + norm / 2) / norm); };
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = (round(r) << 16) | (round(g) << 8) | round(b);
    }
  }
  return out;
}

void RecordSize(int height, int& width, int& out_height) {
  out_height = height & ~1;
  // Rounded up to even: a height of 484 gives 645, then 646.
  width = (out_height * 4 / 3 + 1) & ~1;
}

std::vector<int> NearestSources(int in, int out) {
  std::vector<int> sources(static_cast<std::size_t>(std::max(out, 0)));
  // Doubling top and bottom keeps the half pixel in integers, and the result stays below `in`.
  // Three sources on two outputs give 0 and 2.
  for (int o = 0; o < out; ++o) sources[o] = static_cast<int>((2LL * o + 1) * in / (2LL * out));
  return sources;
}

}  // namespace host
