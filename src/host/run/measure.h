// The measuring run: where a headless recording of some options will start and end in emulated
// time, found by running them once more, unpaced, with no outputs and nothing printed. The same
// options give the same run, to the frame; the whole show takes about a second and a half.
#pragma once

#include <sys/types.h>

#include <optional>

#include "host/run/options.h"
#include "pc/clock.h"

namespace host {

struct RunSpan {
  pc::Nanos start = 0, end = 0;
};

// Measures here, in this process.
RunSpan MeasureRun(const Options& options);

// The measuring run in a copy of this process while this one records, so that the recording
// starts at once and learns its length a second or two in. Without fork it runs here first.
class Measurement {
 public:
  explicit Measurement(const Options& options);
  Measurement(const Measurement&) = delete;
  Measurement& operator=(const Measurement&) = delete;
  ~Measurement();

  // True once the copy has ended without an answer.
  bool Failed() const { return !span_ && fd_ < 0; }
  // The span once it is known; with `wait`, waits for it. Nothing if the copy failed.
  std::optional<RunSpan> Poll(bool wait);

 private:
  void Reap();

  pid_t pid_ = -1;
  int fd_ = -1;
  std::optional<RunSpan> span_;
};

}  // namespace host
