// Screenshots of latched frames, written as PNG files (png_writer.cpp).
#include "host/outputs/screenshot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/outputs/text.h"

namespace host {

Screenshots::Screenshots(std::vector<ScreenshotRequest> requests) {
  // OnFrame takes requests from the front and stops at the first that is not due, so it needs time
  // order; equal times keep the order given.
  std::stable_sort(requests.begin(), requests.end(),
                   [](const ScreenshotRequest& a, const ScreenshotRequest& b) { return a.at_ns < b.at_ns; });
  for (ScreenshotRequest& r : requests) {
    // The name is read before the next line moves the request away.
    files_ += (files_.empty() ? "" : ", ") + Shown(r.file.string());
    pending_.push_back(Pending{std::move(r), OutputFile{}});
  }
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
  // Opens the file now if it was not opened beforehand.
  if (!shot.out.is_open() && !shot.out.Open(shot.request.file, error)) {
    errors_ += error + "\n";
    return;
  }
  if (!EncodePng(shot.out.file(), ScaleTo4x3(frame))) {
    errors_ += Shown(shot.request.file.string()) + ": writing the PNG failed\n";
    shot.out.Discard();
    return;
  }
  // Leaves an emptied entry in pending_, which the caller then erases.
  taken_.push_back(std::move(shot));
}

void Screenshots::OnFrame(const pc::vga::Frame& frame) {
  if (pending_.empty()) return;
  std::size_t done = 0;
  // The comparison is strict because a request at exactly this frame's time may still be served by
  // this frame, once a later one arrives. With frames at 10 and 20, a request at 15 gets frame 10
  // and one at 20 waits. A request at 5 has no earlier frame and gets frame 10 itself.
  while (done < pending_.size() && pending_[done].request.at_ns < frame.time_ns) {
    Take(pending_[done], have_last_ ? last_ : frame);
    ++done;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
  // The frame is copied only while some request may still need it.
  if (!pending_.empty()) {
    last_ = frame;
    have_last_ = true;
  }
}

bool Screenshots::Finish(pc::Nanos end_ns, std::string& error) {
  for (Pending& p : pending_) {
    // What is still pending was not before the last frame's time, so that frame is the right one
    // for it.
    if (p.request.at_ns <= end_ns && have_last_) {
      Take(p, last_);
    } else {
      p.out.Discard();
      char line[160];
      std::snprintf(line, sizeof line, "%.3f s", static_cast<double>(p.request.at_ns) / 1e9);
      errors_ += Shown(p.request.file.string()) + ": not taken, the run ended before " + line + "\n";
    }
  }
  pending_.clear();
  for (Pending& p : taken_) {
    std::string failed;
    // A failed commit is noted and the others still go ahead.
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
