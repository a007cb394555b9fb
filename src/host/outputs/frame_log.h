// The frame log: one line per latched frame, "SECONDS MODE HASH" (emulated seconds with six
// decimals, the mode name, the frame hash as 16 hex digits).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/outputs/output.h"
#include "host/outputs/output_file.h"
#include "pc/vga/frame.h"

namespace host {

std::string FrameLogLine(const pc::vga::Frame& frame);

class FrameLog final : public Output {
 public:
  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // False with a reason in `error` when the file cannot be written (see OutputFile).
  bool Open(const std::filesystem::path& file, std::string& error);
  bool WantsFrames() const override { return true; }
  void OnFrame(const pc::vga::Frame& frame) override;
  // Puts the log in place; false with a reason when any line could not be written.
  bool Finish(pc::Nanos end, std::string& error) override;
  void Discard() override;
  std::string Files() const override { return out_.shown(); }

 private:
  OutputFile out_;
};

}  // namespace host
