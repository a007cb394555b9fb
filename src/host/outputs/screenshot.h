// Screenshots of latched frames as PNG files, scaled to the 4:3 picture a monitor shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/outputs/output.h"
#include "host/outputs/output_file.h"
#include "host/picture/picture.h"
#include "pc/clock.h"
#include "pc/vga/frame.h"

namespace host {

struct ScreenshotRequest {
  pc::Nanos at_ns = 0;  // emulated time
  std::filesystem::path file;
};

// Writes an 8-bit RGB PNG into an open output and commits it, or through a new one to `file`.
// False with a reason in `error` (the output discarded).
// Encodes the picture as an 8-bit RGB PNG into `f` (png_writer.cpp, the one user of libpng).
// False when the encoder fails.
bool EncodePng(std::FILE* f, const Image& image);
bool WritePng(OutputFile& out, const Image& image, std::string& error);
bool WritePng(const std::filesystem::path& file, const Image& image, std::string& error);

// Collects the frames the requests ask for: for each, the frame latched last at or before its
// time (the first frame when it is earlier than every latch).
class Screenshots final : public Output {
 public:
  explicit Screenshots(std::vector<ScreenshotRequest> requests);

  // Opens every request's file (see OutputFile). False with the first failure in `error`.
  bool Open(std::string& error);
  bool WantsFrames() const override { return true; }
  void OnFrame(const pc::vga::Frame& frame) override;
  // Writes the requests that fall at or before end_ns from the last frame. Returns false when
  // any screenshot could not be taken, with one line per failure in `error`.
  bool Finish(pc::Nanos end_ns, std::string& error) override;
  // Leaves every file not yet written as it was.
  void Discard() override;
  std::string Files() const override { return files_; }

 private:
  struct Pending {
    ScreenshotRequest request;
    OutputFile out;
  };
  void Take(Pending& shot, const pc::vga::Frame& frame);
  std::vector<Pending> pending_;  // in time order
  std::vector<Pending> taken_;    // encoded, not yet in place
  pc::vga::Frame last_;
  bool have_last_ = false;
  std::string errors_;
  std::string files_;  // every request's, as messages name them
};

}  // namespace host
