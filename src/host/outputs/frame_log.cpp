// The frame log.
#include "host/outputs/frame_log.h"

#include <cinttypes>

namespace host {

std::string FrameLogLine(const pc::vga::Frame& frame) {
  char line[96];
  // Integer division cuts the time to whole microseconds instead of rounding: 1'234'567'890 ns
  // gives 1 and 234'567'890 / 1000, printed as 1.234567.
  std::snprintf(line, sizeof line, "%" PRId64 ".%06" PRId64 " %s %016" PRIx64, frame.time_ns / 1'000'000'000,
                (frame.time_ns % 1'000'000'000) / 1000, frame.mode.c_str(), frame.hash);
  return line;
}

bool FrameLog::Open(const std::filesystem::path& file, std::string& error) { return out_.Open(file, error); }

void FrameLog::OnFrame(const pc::vga::Frame& frame) {
  if (!out_.is_open()) return;
  // Errors stay on the stream and are found by Finish.
  std::fputs(FrameLogLine(frame).c_str(), out_.file());
  std::fputc('\n', out_.file());
}

// Commit flushes and closes the stream, so a write that failed in an earlier OnFrame surfaces here
// and a regular target is not replaced.
bool FrameLog::Finish(pc::Nanos, std::string& error) { return out_.Commit(error); }

void FrameLog::Discard() { out_.Discard(); }

}  // namespace host
