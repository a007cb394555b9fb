// The window's picture: where the 4:3 rectangle goes, and the sharp-bilinear scaler that fills it.
#include <algorithm>
#include <cstring>

#include "host/picture/picture.h"

namespace host {

Rect PictureRect(int out_w, int out_h, int frame_w, int frame_h, bool integer) {
  if (out_w <= 0 || out_h <= 0 || frame_w <= 0 || frame_h <= 0) return {};
  int w = out_w, h = out_w * 3 / 4;
  if (h > out_h) {
    h = out_h;
    w = out_h * 4 / 3;
  }
  if (integer && h >= frame_h) {
    // Whole repeats of the frame's lines; the width follows at 4:3.
    h = h / frame_h * frame_h;
    w = (h * 4 + 1) / 3;
  }
  return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

void SharpScaler::Build(std::vector<Tap>& taps, int in, int out) {
  taps.resize(static_cast<std::size_t>(out));
  const int s = std::clamp((out + in - 1) / in, 1, 8);
  const std::int64_t upscaled = static_cast<std::int64_t>(in) * s;
  for (int o = 0; o < out; ++o) {
    // Centre of output pixel o in the upscaled picture, in 1/256 of its pixels.
    std::int64_t p = ((2 * o + 1) * upscaled * 256) / (2 * static_cast<std::int64_t>(out)) - 128;
    p = std::clamp<std::int64_t>(p, 0, (upscaled - 1) * 256);
    const std::int64_t i0 = p >> 8, i1 = std::min(i0 + 1, upscaled - 1);
    Tap& t = taps[static_cast<std::size_t>(o)];
    t.a = static_cast<int>(i0 / s);
    t.b = static_cast<int>(i1 / s);
    t.f = t.a == t.b ? 0 : static_cast<std::uint32_t>(p & 255);
  }
}

namespace {

// c0 and c1 (0x00RRGGBB) mixed, f/256 of c1.
inline std::uint32_t Mix(std::uint32_t c0, std::uint32_t c1, std::uint32_t f) {
  const std::uint32_t rb = ((c0 & 0xFF00FFu) * (256 - f) + (c1 & 0xFF00FFu) * f) >> 8;
  const std::uint32_t g = ((c0 & 0x00FF00u) * (256 - f) + (c1 & 0x00FF00u) * f) >> 8;
  return (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

// Pixels [from, to) of a row each written k times (K, or k when K is 0) from column from * k.
template <int K>
void Repeat(const std::uint32_t* src, std::uint32_t* row, int from, int to, int k = K) {
  if constexpr (K > 0) k = K;
  std::uint32_t* out = row + static_cast<std::ptrdiff_t>(from) * k;
  for (int i = from; i < to; ++i) {
    const std::uint32_t v = src[i];
    for (int j = 0; j < (K > 0 ? K : k); ++j) *out++ = v;
  }
}

// Mix over n pixels, channel by channel in 16 bits (each sum stays below 65536), which the
// compiler turns into vector code (AVX2 where the processor has it): the same values as Mix
// for pixels whose top byte is 0, as a frame's are.
__attribute__((target_clones("avx2", "default"))) void MixRow(const std::uint32_t* upper, const std::uint32_t* lower,
                                                              std::uint32_t* dst, int n, std::uint32_t f) {
  const auto* a = reinterpret_cast<const std::uint8_t*>(upper);
  const auto* b = reinterpret_cast<const std::uint8_t*>(lower);
  auto* d = reinterpret_cast<std::uint8_t*>(dst);
  const auto fb = static_cast<std::uint16_t>(f), fa = static_cast<std::uint16_t>(256 - f);
  const std::size_t bytes = static_cast<std::size_t>(n) * 4;
  for (std::size_t i = 0; i < bytes; ++i) {
    d[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(a[i] * fa + b[i] * fb) >> 8);
  }
}

}  // namespace

RowSpan SharpScaler::OutputColumns(RowSpan span) const {
  if (span.empty()) return {};
  if (span.from <= 0 && span.to >= in_w_) return {0, out_w_};
  // The output columns with a tap in the span (the taps only ever move right).
  const Tap* xs = xs_.data();
  const auto left = std::partition_point(xs, xs + out_w_, [&](const Tap& t) { return t.b < span.from; });
  const auto right = std::partition_point(left, xs + out_w_, [&](const Tap& t) { return t.a < span.to; });
  return {static_cast<int>(left - xs), static_cast<int>(right - xs)};
}

const std::uint32_t* SharpScaler::SpreadRow(const std::uint32_t* pixels, int r, RowSpan cols) {
  for (int i = 0; i < 2; ++i) {
    Spread& s = spread_[static_cast<std::size_t>(i)];
    if (s.source == r && s.cols.from <= cols.from && cols.to <= s.cols.to) {
      recent_ = i;
      return s.px.data();
    }
  }
  // The same row over other columns is widened; otherwise the slot used longer ago takes it.
  int slot = 1 - recent_;
  if (spread_[static_cast<std::size_t>(recent_)].source == r) slot = recent_;
  Spread& s = spread_[static_cast<std::size_t>(slot)];
  if (s.source == r) cols = cols.Join(s.cols);
  s.source = r;
  s.cols = cols;
  recent_ = slot;
  const std::uint32_t* src = pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(in_w_);
  std::uint32_t* row = s.px.data();
  // Every column from its nearer pixel, then the seams blended.
  if (repeat_ > 0) {
    // Each pixel repeated a whole number of times: whole pixels from the first to the last.
    const int from = cols.from / repeat_, to = (cols.to + repeat_ - 1) / repeat_;
    switch (repeat_) {
      case 2:
        Repeat<2>(src, row, from, to);
        break;
      case 3:
        Repeat<3>(src, row, from, to);
        break;
      case 4:
        Repeat<4>(src, row, from, to);
        break;
      default:
        Repeat<0>(src, row, from, to, repeat_);
        break;
    }
    return row;
  }
  const Tap* xs = xs_.data();
  for (int x = cols.from; x < cols.to; ++x) row[x] = src[xs[x].a];
  const auto first = std::lower_bound(seams_.begin(), seams_.end(), cols.from);
  for (auto it = first; it != seams_.end() && *it < cols.to; ++it) {
    const Tap& tx = xs_[static_cast<std::size_t>(*it)];
    row[*it] = Mix(src[tx.a], src[tx.b], tx.f);
  }
  return row;
}

SharpScaler::Written SharpScaler::Scale(const std::uint32_t* pixels, int frame_w, int frame_h, int out_w, int out_h,
                                        std::uint32_t* out, int pitch, const RowSpan* changed) {
  if (frame_w <= 0 || frame_h <= 0 || out_w <= 0 || out_h <= 0) return {};
  if (frame_w != in_w_ || out_w != out_w_) {
    Build(xs_, frame_w, out_w);
    seams_.clear();
    for (int x = 0; x < out_w; ++x) {
      if (xs_[static_cast<std::size_t>(x)].f) seams_.push_back(x);
    }
    repeat_ = out_w % frame_w == 0 && seams_.empty() ? out_w / frame_w : 0;
    for (int x = 0; repeat_ > 0 && x < out_w; ++x) {
      if (xs_[static_cast<std::size_t>(x)].a != x / repeat_) repeat_ = 0;
    }
  }
  if (frame_h != in_h_ || out_h != out_h_) Build(ys_, frame_h, out_h);
  in_w_ = frame_w, in_h_ = frame_h, out_w_ = out_w, out_h_ = out_h;
  for (Spread& s : spread_) {
    s.source = -1;
    s.px.resize(static_cast<std::size_t>(out_w));
  }

  // Each output row: its frame row spread across, or the blend of two on a seam, where either
  // changed.
  Written written{out_h, 0, out_w, 0};
  for (int y = 0; y < out_h; ++y) {
    const Tap& ty = ys_[static_cast<std::size_t>(y)];
    const RowSpan cols = OutputColumns(changed ? changed[ty.a].Join(changed[ty.b]) : RowSpan{0, frame_w});
    if (cols.empty()) continue;
    written.first = std::min(written.first, y);
    written.last = y + 1;
    written.left = std::min(written.left, cols.from);
    written.right = std::max(written.right, cols.to);
    std::uint32_t* dst = out + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::uint32_t* upper = SpreadRow(pixels, ty.a, cols);
    if (!ty.f) {
      std::memcpy(dst + cols.from, upper + cols.from, static_cast<std::size_t>(cols.to - cols.from) * sizeof *dst);
      continue;
    }
    const std::uint32_t* lower = SpreadRow(pixels, ty.b, cols);
    MixRow(upper + cols.from, lower + cols.from, dst + cols.from, cols.to - cols.from, ty.f);
  }
  if (written.last == 0) return {};
  return written;
}

}  // namespace host
