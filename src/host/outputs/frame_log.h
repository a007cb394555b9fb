// The frame log: one line per latched frame, "SECONDS MODE HASH" (emulated seconds with six
// decimals, the mode name, the frame hash as 16 hex digits).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/outputs/output_file.h"
#include "pc/vga/frame.h"

namespace host {

std::string FrameLogLine(const pc::vga::Frame& frame);

class FrameLog {
 public:
  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // False with a reason in `error` when the file cannot be written (see OutputFile).
  bool Open(const std::filesystem::path& file, std::string& error);
  void OnFrame(const pc::vga::Frame& frame);
  // Puts the log in place; false with a reason when any line could not be written.
  bool Finish(std::string& error);
  // Leaves the target as it was.
  void Discard();

 private:
  OutputFile out_;
};

}  // namespace host
