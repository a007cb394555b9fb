// PNG screenshots of latched frames.
#include "host/screenshot.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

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

bool WritePng(const std::filesystem::path& file, const Image& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0) {
    error = file.string() + ": no picture to write";
    return false;
  }
  // Written beside the target and renamed into place: a failed write leaves no partial picture.
  std::filesystem::path part = file;
  part += ".part";
  std::FILE* f = std::fopen(part.string().c_str(), "wb");
  if (!f) {
    error = file.string() + ": cannot create (" + std::strerror(errno) + ")";
    return false;
  }
  bool ok = EncodePng(f, image);
  if (std::fclose(f) != 0) ok = false;
  std::error_code ec;
  if (ok) std::filesystem::rename(part, file, ec);
  if (!ok || ec) {
    std::filesystem::remove(part, ec);
    error = file.string() + ": writing the PNG failed";
    return false;
  }
  return true;
}

Screenshots::Screenshots(std::vector<ScreenshotRequest> requests) : pending_(std::move(requests)) {
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const ScreenshotRequest& a, const ScreenshotRequest& b) { return a.at_ns < b.at_ns; });
}

void Screenshots::Take(const ScreenshotRequest& request, const pc::vga::Frame& frame) {
  std::string error;
  if (!WritePng(request.file, ScaleTo4x3(frame), error)) errors_ += error + "\n";
}

void Screenshots::OnFrame(const pc::vga::Frame& frame) {
  if (pending_.empty()) return;
  std::size_t done = 0;
  while (done < pending_.size() && pending_[done].at_ns < frame.time_ns) {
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
  for (const auto& r : pending_) {
    if (r.at_ns <= end_ns && have_last_) {
      Take(r, last_);
    } else {
      char line[160];
      std::snprintf(line, sizeof line, "%.3f s", static_cast<double>(r.at_ns) / 1e9);
      errors_ += r.file.string() + ": not taken, the run ended before " + line + "\n";
    }
  }
  pending_.clear();
  if (!errors_.empty() && errors_.back() == '\n') errors_.pop_back();
  error = errors_;
  return errors_.empty();
}

}  // namespace host
