// The read, scene and mark logs.
#include "host/outputs/logs.h"

#include <cstdio>

namespace host {

std::string ReadLogLine(std::uint32_t offset, std::uint32_t size) {
  return std::to_string(offset) + " " + std::to_string(size) + "\n";
}

std::string SceneLogLine(std::string_view name, pc::Nanos now) {
  char seconds[32];
  // Rounds to the nearest millisecond: 1'234'567'890 ns becomes 1.235, so a logged start can lie
  // slightly after the real one.
  std::snprintf(seconds, sizeof seconds, "%.3f ", static_cast<double>(now) / pc::kNanosPerSecond);
  return seconds + std::string(name) + "\n";
}

std::string MarkLogLine(std::string_view name, long value, pc::Nanos now) {
  char seconds[32];
  // Rounds to the nearest microsecond, where FrameLogLine cuts: 1'234'567'890 ns gives 1.234568
  // here and 1.234567 there.
  std::snprintf(seconds, sizeof seconds, "%.6f ", static_cast<double>(now) / pc::kNanosPerSecond);
  return seconds + std::string(name) + " " + std::to_string(value) + "\n";
}

void EventLog::Put(const std::string& line) {
  // Errors stay on the stream and are found by Finish.
  if (out_.is_open()) std::fwrite(line.data(), 1, line.size(), out_.file());
}

// The kind given at construction picks the one event this object logs; the other two handlers drop
// theirs, so a log can be sent all events.
void EventLog::OnRead(std::uint32_t offset, std::uint32_t size) {
  if (kind_ == Kind::kReads) Put(ReadLogLine(offset, size));
}

void EventLog::OnScene(std::string_view name, pc::Nanos now) {
  if (kind_ == Kind::kScenes) Put(SceneLogLine(name, now));
}

void EventLog::OnMark(std::string_view name, long value, pc::Nanos now) {
  if (kind_ == Kind::kMarks) Put(MarkLogLine(name, value, now));
}

// Commit reports the write errors Put left on the stream; a regular target is replaced only when
// there were none.
bool EventLog::Finish(pc::Nanos, std::string& error) { return out_.Commit(error); }

}  // namespace host
