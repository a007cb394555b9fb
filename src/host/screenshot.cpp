// PNG screenshots of latched frames.
#include "host/screenshot.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/numbers.h"

namespace host {

std::optional<ScreenshotRequest> ParseScreenshot(std::string_view arg, std::string& error) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == arg.size()) {
    error = "--screenshot wants SECONDS:FILE.png, got \"" + std::string(arg) + "\"";
    return std::nullopt;
  }
  const std::string seconds(arg.substr(0, colon));
  const std::optional<double> s = ParseDecimalSeconds(seconds, 1e6);
  if (!s) {
    error = "--screenshot: \"" + seconds + "\" is not a time in seconds";
    return std::nullopt;
  }
  std::string file(arg.substr(colon + 1));
  std::string lower = file;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() < 5 || lower.compare(lower.size() - 4, 4, ".png") != 0) {
    error = "--screenshot: \"" + file + "\" must end in .png";
    return std::nullopt;
  }
  return ScreenshotRequest{static_cast<pc::Nanos>(std::llround(*s * 1e9)), std::move(file)};
}

namespace {

// Box-filter taps of one axis: for each output index, the source indices it covers and their
// weights, in units where the weights of one output index sum to `src`.
struct Tap {
  int index;
  int weight;
};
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
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height) {
    return out;
  }
  out.width = frame.width > 640 ? 1440 : 1280;
  out.height = out.width * 3 / 4;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  const auto cols = Taps(frame.width, out.width);
  const auto rows = Taps(frame.height, out.height);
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
      const auto round = [norm](std::uint64_t v) { return static_cast<std::uint32_t>((v + norm / 2) / norm); };
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = (round(r) << 16) | (round(g) << 8) | round(b);
    }
  }
  return out;
}

namespace {

// Encodes the picture into `f`. Its own function, so that nothing of the caller is live across
// libpng's longjmp.
bool EncodePng(std::FILE* f, const Image& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) {
    ok = false;
  } else if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
      const std::uint32_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
      for (int x = 0; x < image.width; ++x) {
        row[3 * x] = static_cast<png_byte>(src[x] >> 16);
        row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
        row[3 * x + 2] = static_cast<png_byte>(src[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return ok;
}

}  // namespace

bool WritePng(OutputFile& out, const Image& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0) {
    error = out.path().string() + ": no picture to write";
    out.Discard();
    return false;
  }
  if (!EncodePng(out.file(), image)) {
    error = out.path().string() + ": writing the PNG failed";
    out.Discard();
    return false;
  }
  return out.Commit(error);
}

bool WritePng(const std::filesystem::path& file, const Image& image, std::string& error) {
  OutputFile out;
  return out.Open(file, error) && WritePng(out, image, error);
}

Screenshots::Screenshots(std::vector<ScreenshotRequest> requests) {
  std::stable_sort(requests.begin(), requests.end(),
                   [](const ScreenshotRequest& a, const ScreenshotRequest& b) { return a.at_ns < b.at_ns; });
  for (ScreenshotRequest& r : requests) pending_.push_back(Pending{std::move(r), OutputFile{}});
}

bool Screenshots::Open(std::string& error) {
  for (Pending& p : pending_) {
    if (!p.out.Open(p.request.file, error)) return false;
  }
  return true;
}

// Encodes into the open file; the file is moved into place by Finish, with the others.
void Screenshots::Take(Pending& shot, const pc::vga::Frame& frame) {
  std::string error;
  if (!shot.out.is_open() && !shot.out.Open(shot.request.file, error)) {
    errors_ += error + "\n";
    return;
  }
  if (!EncodePng(shot.out.file(), ScaleTo4x3(frame))) {
    errors_ += shot.request.file.string() + ": writing the PNG failed\n";
    shot.out.Discard();
    return;
  }
  taken_.push_back(std::move(shot));
}

void Screenshots::OnFrame(const pc::vga::Frame& frame) {
  if (pending_.empty()) return;
  std::size_t done = 0;
  while (done < pending_.size() && pending_[done].request.at_ns < frame.time_ns) {
    Take(pending_[done], have_last_ ? last_ : frame);
    ++done;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
  if (!pending_.empty()) {
    last_ = frame;
    have_last_ = true;
  }
}

bool Screenshots::Finish(pc::Nanos end_ns, std::string& error) {
  for (Pending& p : pending_) {
    if (p.request.at_ns <= end_ns && have_last_) {
      Take(p, last_);
    } else {
      p.out.Discard();
      char line[160];
      std::snprintf(line, sizeof line, "%.3f s", static_cast<double>(p.request.at_ns) / 1e9);
      errors_ += p.request.file.string() + ": not taken, the run ended before " + line + "\n";
    }
  }
  pending_.clear();
  for (Pending& p : taken_) {
    std::string failed;
    if (!p.out.Commit(failed)) errors_ += failed + "\n";
  }
  taken_.clear();
  if (!errors_.empty() && errors_.back() == '\n') errors_.pop_back();
  error = errors_;
  return errors_.empty();
}

void Screenshots::Discard() {
  pending_.clear();
  taken_.clear();
}

}  // namespace host
