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

namespace {

// Encodes the picture into `f`. Its own function, so that nothing of the caller is live across
// libpng's longjmp.
bool EncodePng(std::FILE* f, const Image& image) {
  // Null handlers leave libpng's own error handling in place, which ends in a longjmp to the point
  // set below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  bool ok = png && info;
  // setjmp returns 0 the first time and the encoding runs; a libpng error in any call below, a
  // failed write included, jumps back here with a nonzero value. png, info and row are set up
  // before this point, so they still hold after the jump.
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
        // 0x00112233 becomes the bytes 0x11, 0x22, 0x33; the casts drop the higher bits.
        row[3 * x] = static_cast<png_byte>(src[x] >> 16);
        row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
        row[3 * x + 2] = static_cast<png_byte>(src[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  // Reached on success and failure alike; libpng accepts null for a struct that could not be made.
  png_destroy_write_struct(&png, &info);
  return ok;
}

}  // namespace

bool WritePng(OutputFile& out, const Image& image, std::string& error) {
  // ScaleTo4x3 hands back an empty image for a malformed frame, which ends here with a reason of
  // its own.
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
  // OnFrame takes requests from the front, so they must be in time order; the stable sort keeps
  // requests for the same time in the order given.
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
  // The entry left in pending_ is moved from; OnFrame erases it and Finish clears the list.
  taken_.push_back(std::move(shot));
}

void Screenshots::OnFrame(const pc::vga::Frame& frame) {
  if (pending_.empty()) return;
  std::size_t done = 0;
  // Strictly earlier, because only a later frame proves that last_ was the newest at the request's
  // time. With frames at 0, 14 and 28 ms, a request for 20 ms is met when the third arrives, from
  // the frame of 14 ms.
  while (done < pending_.size() && pending_[done].request.at_ns < frame.time_ns) {
    Take(pending_[done], have_last_ ? last_ : frame);
    ++done;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
  // The copy is spared once no request is left to use it.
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
