// The frame log: one line per latched frame, "SECONDS MODE HASH" (emulated seconds with six
// decimals, the mode name, the frame hash as 16 hex digits).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "pc/vga/frame.h"

namespace host {

std::string FrameLogLine(const pc::vga::Frame& frame);

class FrameLog {
 public:
  FrameLog() = default;
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // False with a reason in `error` when the file cannot be created.
  bool Open(const std::filesystem::path& file, std::string& error);
  void OnFrame(const pc::vga::Frame& frame);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace host
