// The frame log.
#include "host/frame_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace host {

std::string FrameLogLine(const pc::vga::Frame& frame) {
  char line[96];
  // The fraction is cut to microseconds, not rounded: 1234567890 ns prints as 1.234567.
  std::snprintf(line, sizeof line, "%" PRId64 ".%06" PRId64 " %s %016" PRIx64, frame.time_ns / 1'000'000'000,
                (frame.time_ns % 1'000'000'000) / 1000, frame.mode.c_str(), frame.hash);
  return line;
}

FrameLog::~FrameLog() {
  if (file_) std::fclose(file_);
}

bool FrameLog::Open(const std::filesystem::path& file, std::string& error) {
  // Opening again closes the earlier log first, and mode "w" empties an existing file. If the open
  // fails, file_ is null and OnFrame does nothing.
  if (file_) std::fclose(file_);
  file_ = std::fopen(file.string().c_str(), "w");
  if (!file_) {
    error = file.string() + ": cannot create (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

void FrameLog::OnFrame(const pc::vga::Frame& frame) {
  // Logging is optional: with no open file, frames are dropped silently.
  if (!file_) return;
  std::fputs(FrameLogLine(frame).c_str(), file_);
  std::fputc('\n', file_);
}

}  // namespace host
