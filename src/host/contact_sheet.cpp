/*
 * Gathers sample frames while a run plays and lays out one per scene as a labelled grid in a
 * single image. OnScene opens a record and resets the sampling threshold, and OnFrame adds to the
 * newest record only, so both kinds of event have to arrive in time order. Compose takes a scene's
 * end from the start of the next record, lets Choose pick a sample and draws it above the scene's
 * title. Write turns the result into a PNG, or discards the output when there is nothing to draw.
 */
#include "host/contact_sheet.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "pc/vga/rom_font.h"

namespace host {

namespace {

// Half a second in nanoseconds. The threshold doubles from here, so a 10-second scene keeps at
// most five frames (0.5, 1, 2, 4 and 8 s).
constexpr pc::Nanos kFirstOffset = 500'000'000;
constexpr int kThumbW = 320, kThumbH = 240;  // 4:3
// The label strip holds a 16-row glyph with 4 pixels above it and 2 below.
constexpr int kLabelH = 22, kGap = 8, kColumns = 4;
constexpr std::uint32_t kBackground = 0x202020, kLabel = 0xE0E0E0;

// The share of pixels that are not the frame's most common colour: how much there is to see.
double Content(const pc::vga::Frame& f) {
  // Without this the division below would be 0/0, and a NaN fails the comparisons in Choose.
  if (f.pixels.empty()) return 0;
  std::unordered_map<std::uint32_t, std::size_t> counts;
  std::size_t most = 0;
  // Counts only grow, so the running maximum is final after one pass. With 48000 of 64000 pixels
  // black the result is 0.25.
  for (std::uint32_t p : f.pixels) most = std::max(most, ++counts[p]);
  return 1.0 - static_cast<double>(most) / static_cast<double>(f.pixels.size());
}

// Below this share a frame is mostly empty (a fade, a tiny start of a zoom).
constexpr double kEnoughContent = 0.05;

// Box-filtered resample of the frame into a kThumbW x kThumbH cell of `out` at (ox, oy): each
// thumbnail pixel averages a 4x4 grid of points over its area.
void DrawThumb(const pc::vga::Frame& f, Image& out, int ox, int oy) {
  // A frame with too few pixels for its size would be read out of bounds, so its cell stays
  // background.
  if (f.width <= 0 || f.height <= 0 || f.pixels.size() < static_cast<std::size_t>(f.width) * f.height) {
    return;
  }
  constexpr int kGrid = 4;
  for (int y = 0; y < kThumbH; ++y) {
    for (int x = 0; x < kThumbW; ++x) {
      unsigned r = 0, g = 0, b = 0;
      for (int j = 0; j < kGrid; ++j) {
        // Takes the centre of each of the 960 sub-rows, which keeps the index below the height:
        // for 400 lines the last one gives 1919 * 400 / 1920 = 399.
        const int sy =
            static_cast<int>((static_cast<long long>(y) * kGrid + j) * 2 + 1) * f.height / (2 * kThumbH * kGrid);
        for (int i = 0; i < kGrid; ++i) {
          const int sx =
              static_cast<int>((static_cast<long long>(x) * kGrid + i) * 2 + 1) * f.width / (2 * kThumbW * kGrid);
          const std::uint32_t p = f.pixels[static_cast<std::size_t>(sy) * f.width + sx];
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
        }
      }
      constexpr unsigned n = kGrid * kGrid;
      out.pixels[static_cast<std::size_t>(oy + y) * out.width + ox + x] = ((r / n) << 16) | ((g / n) << 8) | (b / n);
    }
  }
}

// Only set glyph bits are painted, so the background shows through, and pixels outside the image
// are skipped.
void DrawText(Image& out, int x, int y, std::string_view text, std::uint32_t colour) {
  for (unsigned char c : text) {
    for (int row = 0; row < 16; ++row) {
      const std::uint8_t bits = pc::vga::kRomFont8x16[c * 16 + row];
      for (int col = 0; col < 8; ++col) {
        const int px = x + col, py = y + row;
        if ((bits & (0x80 >> col)) && px >= 0 && py >= 0 && px < out.width && py < out.height) {
          out.pixels[static_cast<std::size_t>(py) * out.width + px] = colour;
        }
      }
    }
    x += 8;
  }
}

}  // namespace

std::string SceneTitle(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Capitals are split one by one, so "DOSText" becomes "D o s text".
    if (i > 0 && std::isupper(static_cast<unsigned char>(c))) {
      out += ' ';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

void ContactSheet::OnScene(std::string_view name, pc::Nanos now) {
  if (ended_) return;
  if (name == "Shutdown") {
    ended_ = true;
    scenes_.push_back(Scene{std::string(name), now, {}});  // marks where the last scene ended
    return;
  }
  scenes_.push_back(Scene{std::string(name), now, {}});
  // The threshold is shared by all scenes; without the reset a new scene would start with the last
  // one's larger value.
  next_offset_ = kFirstOffset;
}

void ContactSheet::OnFrame(const pc::vga::Frame& frame) {
  if (scenes_.empty() || ended_) return;
  Scene& s = scenes_.back();
  const pc::Nanos offset = frame.time_ns - s.start;
  // A late frame is kept once and skips the thresholds it passed: one at 3 s with the threshold at
  // 0.5 s moves it to 4 s.
  if (offset < next_offset_) return;
  s.samples.push_back(Sample{offset, frame});
  while (next_offset_ <= offset) next_offset_ *= 2;
}

const pc::vga::Frame* ContactSheet::Choose(const Scene& scene, pc::Nanos end) const {
  if (scene.samples.empty()) return nullptr;
  // Samples lie in time order, so the last match in the loop is the latest one.
  const pc::Nanos half = (end - scene.start) / 2;
  const pc::vga::Frame* best = nullptr;
  for (const Sample& s : scene.samples) {
    if (s.offset <= half && Content(s.frame) >= kEnoughContent) best = &s.frame;
  }
  if (best) return best;
  // No frame of the first half has enough to see: the fullest of the scene.
  double most = -1;
  for (const Sample& s : scene.samples) {
    const double c = Content(s.frame);
    if (c > most) {
      most = c;
      best = &s.frame;
    }
  }
  return best;
}

Image ContactSheet::Compose(pc::Nanos end_ns) const {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < scenes_.size(); ++i) {
    // The end marker gets no cell but stays in scenes_, where it supplies the last scene's end
    // time.
    if (scenes_[i].name != "Shutdown") shown.push_back(i);
  }
  Image img;
  if (shown.empty()) return img;
  const int columns = std::min<int>(kColumns, static_cast<int>(shown.size()));
  // Rounds up: 21 scenes in 4 columns need 6 rows.
  const int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
  img.width = kGap + columns * (kThumbW + kGap);
  img.height = kGap + rows * (kThumbH + kLabelH + kGap);
  img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, kBackground);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const Scene& s = scenes_[shown[k]];
    const pc::Nanos end = shown[k] + 1 < scenes_.size() ? scenes_[shown[k] + 1].start : end_ns;
    const int ox = kGap + static_cast<int>(k % columns) * (kThumbW + kGap);
    const int oy = kGap + static_cast<int>(k / columns) * (kThumbH + kLabelH + kGap);
    // A scene too short to have a sample still gets its label.
    if (const pc::vga::Frame* f = Choose(s, end)) DrawThumb(*f, img, ox, oy);
    const std::string label = std::to_string(k + 1) + "  " + SceneTitle(s.name);
    DrawText(img, ox, oy + kThumbH + 4, label.substr(0, kThumbW / 8), kLabel);
  }
  return img;
}

bool ContactSheet::Write(OutputFile& out, pc::Nanos end_ns, std::string& error) {
  const Image img = Compose(end_ns);
  if (img.width == 0) {
    error = out.path().string() + ": no scene was shown, so there is no contact sheet";
    out.Discard();
    return false;
  }
  return WritePng(out, img, error);
}

}  // namespace host
