// The 4:3 picture a monitor shows of a frame, as each output draws it: a screenshot's (an area
// average, sharp where the scale is whole), the window's (sharp-bilinear, redrawn by the changed
// part) and the recording's (nearest neighbour). They are different filters, each the one its
// output has always drawn with (screenshots and recordings are compared bit for bit); what they
// share is the 4:3 shape. Nothing here needs SDL or the encoder's libraries.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pc/vga/frame.h"

namespace host {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

// The frame resampled to 4:3 (320x200 and 640x400 to 1280x960, 720x400 to 1440x1080): whole
// source pixels stay sharp; where a scale factor is not whole, only the one output pixel that
// straddles two source pixels mixes them.
Image ScaleTo4x3(const pc::vga::Frame& frame);

// Where the 4:3 picture goes in a window of out_w x out_h pixels for a frame of frame_w x
// frame_h. Sharp: the largest 4:3 rectangle, centred. Integer: the frame's lines repeated a
// whole number of times (the largest that fits, at least once), the width 4/3 of that height.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};
Rect PictureRect(int out_w, int out_h, int frame_w, int frame_h, bool integer);

// The columns [from, to) of a frame row that changed; none when from >= to.
struct RowSpan {
  int from = 0, to = 0;
  bool empty() const { return from >= to; }
  // The span over both, and what lies between them.
  RowSpan Join(RowSpan other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    return {std::min(from, other.from), std::max(to, other.to)};
  }
};

// Sharp-bilinear scaling on the CPU, as the window draws with a software renderer: the frame
// repeated by whole pixels on each axis (the least count that reaches the output size, at most 8),
// then fitted to the output with linear blending, so only the pixels on the seams blend; across
// first, then down. Each frame row is spread across into a row of its own, small enough to stay
// in the cache, and copied or blended from there into every output row it covers. Keeps its
// tables between calls (no allocation while the sizes stay); a call with `changed` writes only
// what differs from the picture before it.
class SharpScaler {
 public:
  // The output written: rows [first, last), columns [left, right).
  struct Written {
    int first = 0, last = 0, left = 0, right = 0;
  };
  // Writes out_w x out_h pixels to `out`, rows `pitch` pixels apart. With `changed` (one span
  // per frame row) only the output pixels drawn from changed frame pixels are written.
  Written Scale(const std::uint32_t* pixels, int frame_w, int frame_h, int out_w, int out_h, std::uint32_t* out,
                int pitch, const RowSpan* changed = nullptr);

 private:
  struct Tap {
    int a = 0, b = 0;     // the two source pixels
    std::uint32_t f = 0;  // weight of b, 0..256
  };
  // A frame row spread across the output columns `cols`.
  struct Spread {
    int source = -1;
    RowSpan cols;
    std::vector<std::uint32_t> px;
  };
  static void Build(std::vector<Tap>& taps, int in, int out);
  RowSpan OutputColumns(RowSpan frame_columns) const;
  // Frame row r of `pixels` spread across at least the output columns `cols`: the last two rows
  // spread are kept, as a seam's lower row is the next rows' upper one.
  const std::uint32_t* SpreadRow(const std::uint32_t* pixels, int r, RowSpan cols);
  std::vector<Tap> xs_, ys_;
  std::vector<int> seams_;  // the output columns that blend two pixels, in order
  int repeat_ = 0;          // each frame pixel is this many output columns; 0: not so simply
  std::array<Spread, 2> spread_;
  int recent_ = 0;  // the slot used last
  int in_w_ = 0, in_h_ = 0, out_w_ = 0, out_h_ = 0;
};

// The output pixel size for a height: 4:3, both even.
void RecordSize(int height, int& width, int& out_height);

// For each of `out` output pixels along an axis, the nearest of `in` source pixels: output
// pixel o shows source pixel floor((o + 1/2) * in / out).
std::vector<int> NearestSources(int in, int out);

}  // namespace host
