#include "host/outputs/contact_sheet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pc/vga/rom_font.h"

namespace host {

namespace {

constexpr pc::Nanos kSampleEvery = 250'000'000;
constexpr int kThumbW = 320, kThumbH = 240;  // 4:3
constexpr int kLabelH = 22, kGap = 8, kColumns = 4;
constexpr std::uint32_t kBackground = 0x202020, kLabel = 0xE0E0E0;

// The share of pixels that are not the frame's most common colour: how much there is to see.
double Content(const pc::vga::Frame& f) {
  std::unordered_map<std::uint32_t, std::size_t> counts;
  std::size_t most = 0;
  for (std::uint32_t p : f.pixels) most = std::max(most, ++counts[p]);
  return 1.0 - static_cast<double>(most) / static_cast<double>(f.pixels.size());
}

// A frame is held when the refresh after it shows the same picture: at most this share of its
// neighbouring pixel pairs matching in one and not the other (so a palette cycle holds).
constexpr double kHeldDifference = 0.001;
// A scene's best held frame is preferred unless a passing one tells far more (a scene whose
// colours change at every refresh holds only its opening).
constexpr double kSteadyShare = 0.6;

// Below this share a frame is nearly empty (the first speck of a zoom, the last of a fade).
constexpr double kEnoughContent = 0.003;

int Luma(std::uint32_t p) { return (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8; }

// Box-filtered resample of the frame into a kThumbW x kThumbH cell of `out` at (ox, oy): each
// thumbnail pixel averages a 4x4 grid of points over its area.
void DrawThumb(const pc::vga::Frame& f, Image& out, int ox, int oy) {
  if (f.width <= 0 || f.height <= 0 || f.pixels.size() < static_cast<std::size_t>(f.width) * f.height) {
    return;
  }
  constexpr int kGrid = 4;
  for (int y = 0; y < kThumbH; ++y) {
    for (int x = 0; x < kThumbW; ++x) {
      unsigned r = 0, g = 0, b = 0;
      for (int j = 0; j < kGrid; ++j) {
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

namespace {

// What a frame shows, each part from 0 up: how much is not its commonest colour, the shapes a
// coarse view keeps, the colours it holds (1 at 48), how much busier its busiest band is with
// sharp strokes than the typical band (a caption), and the grain of neighbouring pixels.
struct FrameParts {
  double content = 0, shapes = 0, variety = 0, captions = 0, grain = 0;
};

FrameParts Parts(const pc::vga::Frame& f) {
  FrameParts parts;
  const int w = f.width, h = f.height;
  if (w < 64 || h < 48 || f.pixels.size() < static_cast<std::size_t>(w) * h) return parts;
  const double content = Content(f);
  parts.content = content;
  if (content <= 0) return parts;
  // The coarse view: 64x48 cells (4:3 whatever the mode), each the mean of its pixels.
  constexpr int kCw = 64, kCh = 48;
  std::vector<int> luma(kCw * kCh);
  std::vector<bool> seen(512, false);
  int colours = 0;
  for (int cy = 0; cy < kCh; ++cy) {
    for (int cx = 0; cx < kCw; ++cx) {
      const int x0 = cx * w / kCw, x1 = (cx + 1) * w / kCw, y0 = cy * h / kCh, y1 = (cy + 1) * h / kCh;
      unsigned r = 0, g = 0, b = 0, n = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const std::uint32_t p = f.pixels[static_cast<std::size_t>(y) * w + x];
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
          ++n;
        }
      }
      r /= n, g /= n, b /= n;
      luma[cy * kCw + cx] = Luma(r << 16 | g << 8 | b);
      const unsigned bin = (r >> 5) << 6 | (g >> 5) << 3 | (b >> 5);
      if (!seen[bin]) seen[bin] = true, ++colours;
    }
  }
  // Shapes: the mean step between neighbouring cells.
  double steps = 0;
  for (int cy = 0; cy < kCh; ++cy) {
    for (int cx = 0; cx < kCw; ++cx) {
      const int v = luma[cy * kCw + cx];
      if (cx + 1 < kCw) steps += std::abs(v - luma[cy * kCw + cx + 1]);
      if (cy + 1 < kCh) steps += std::abs(v - luma[(cy + 1) * kCw + cx]);
    }
  }
  const double shapes = steps / (2.0 * kCw * kCh * 255.0);
  const double variety = std::min(colours, 48) / 48.0;
  // Captions: sharp strokes in bands of an eighth of the height (and, for a column of text, of
  // the width); text makes one band much busier than the typical one, noise makes them all
  // alike.
  constexpr int kBands = 8;
  std::vector<double> rows(kBands, 0.0), columns(kBands, 0.0);
  double fine = 0;
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = &f.pixels[static_cast<std::size_t>(y) * w];
    for (int x = 0; x + 1 < w; ++x) {
      const int step = std::abs(Luma(row[x]) - Luma(row[x + 1]));
      fine += step;
      if (step > 96) {
        rows[static_cast<std::size_t>(y * kBands / h)] += 1.0 / (w * (h / kBands));
        columns[static_cast<std::size_t>(x * kBands / w)] += 1.0 / (h * (w / kBands));
      }
    }
  }
  // Grain: the mean step between neighbouring pixels, which noise drives up and a clear picture
  // keeps low.
  const double grain = fine / (static_cast<double>(w - 1) * h * 255.0);
  auto excess = [](std::vector<double> band) {
    std::sort(band.begin(), band.end());
    return band.back() - band[kBands / 2];
  };
  const double captions = std::min(0.25, std::max(excess(rows), excess(columns)));
  parts.shapes = shapes;
  parts.variety = variety;
  parts.captions = captions;
  parts.grain = grain;
  return parts;
}

}  // namespace

double Telling(const pc::vga::Frame& f) {
  const FrameParts p = Parts(f);
  if (p.content <= 0) return 0;
  const double score = 4 * p.shapes + p.variety + 4 * p.captions - 2 * p.grain;
  // A speck on an empty screen is not yet a picture.
  return p.content < kEnoughContent ? score * p.content / kEnoughContent : score;
}

std::string SceneTitle(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i > 0 && std::isupper(static_cast<unsigned char>(c))) {
      out += ' ';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

bool HeldOn(const pc::vga::Frame& a, const pc::vga::Frame& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
  if (a.pixels == b.pixels) return true;
  // The same picture in other colours: neighbours that match in one frame match in the other.
  std::size_t pairs = 0, differ = 0;
  for (std::size_t i = 0; i + 1 < a.pixels.size(); ++i) {
    if ((i + 1) % static_cast<std::size_t>(a.width) == 0) continue;
    ++pairs;
    differ += (a.pixels[i] == a.pixels[i + 1]) != (b.pixels[i] == b.pixels[i + 1]);
  }
  return static_cast<double>(differ) <= kHeldDifference * static_cast<double>(pairs);
}

}  // namespace

void ContactSheet::OnScene(std::string_view name, pc::Nanos now) {
  if (ended_) return;
  if (name == "Shutdown") {
    ended_ = true;  // the entry marks where the last scene ended
    TakePending();
  }
  Scene scene;
  scene.name = std::string(name);
  scene.start = now;
  scenes_.push_back(std::move(scene));
  next_offset_ = kSampleEvery;
}

// The last sample of a run, with no refresh after it to show it held.
void ContactSheet::TakePending() {
  if (pending_) scenes_[pending_scene_].Consider(pending_frame_, pending_score_, false);
  pending_ = false;
}

void ContactSheet::Scene::Consider(const pc::vga::Frame& frame, double score, bool held) {
  if (!any.chosen || score > any.score) any = {true, score, frame};
  if (held && (!steady.chosen || score > steady.score)) steady = {true, score, frame};
}

const ContactSheet::Choice& ContactSheet::Scene::Best() const {
  return steady.chosen && steady.score >= kSteadyShare * any.score ? steady : any;
}

void ContactSheet::OnFrame(const pc::vga::Frame& frame) {
  if (scenes_.empty() || ended_) return;
  // The sample before is judged by the refresh after it: held, or gone at once (a torn
  // frame, a flash, a frame of a dissolve).
  if (pending_) {
    scenes_[pending_scene_].Consider(pending_frame_, pending_score_, HeldOn(pending_frame_, frame));
    pending_ = false;
  }
  Scene& s = scenes_.back();
  const pc::Nanos offset = frame.time_ns - s.start;
  if (offset < next_offset_) return;
  while (next_offset_ <= offset) next_offset_ += kSampleEvery;
  pending_ = true;
  pending_scene_ = scenes_.size() - 1;
  pending_score_ = Telling(frame);
  pending_frame_ = frame;
}

Image ContactSheet::Compose() const {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < scenes_.size(); ++i) {
    if (scenes_[i].name != "Shutdown") shown.push_back(i);
  }
  Image img;
  if (shown.empty()) return img;
  const int columns = std::min<int>(kColumns, static_cast<int>(shown.size()));
  const int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
  img.width = kGap + columns * (kThumbW + kGap);
  img.height = kGap + rows * (kThumbH + kLabelH + kGap);
  img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, kBackground);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const Scene& s = scenes_[shown[k]];
    const int ox = kGap + static_cast<int>(k % columns) * (kThumbW + kGap);
    const int oy = kGap + static_cast<int>(k / columns) * (kThumbH + kLabelH + kGap);
    if (s.Best().chosen) DrawThumb(s.Best().frame, img, ox, oy);
    const std::string label = std::to_string(k + 1) + "  " + SceneTitle(s.name);
    DrawText(img, ox, oy + kThumbH + 4, label.substr(0, kThumbW / 8), kLabel);
  }
  return img;
}

bool ContactSheet::Finish(pc::Nanos, std::string& error) {
  // A run cut short (the time limit, Esc) ends without the closing screen's entry.
  TakePending();
  const Image img = Compose();
  if (img.width == 0) {
    error = out_.shown() + ": no scene was shown, so there is no contact sheet";
    out_.Discard();
    return false;
  }
  return WritePng(out_, img, error);
}

}  // namespace host
