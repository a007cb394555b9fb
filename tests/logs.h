// The read and scene logs, as the launcher writes them, for the tests: appended to the strings
// given (either may be null), from the runtime while a LogTo lives, or as an output of a run.
#pragma once

#include <string>
#include <string_view>

#include "host/outputs/logs.h"
#include "host/outputs/output.h"
#include "pc/machine.h"
#include "rtl/rtl.h"

namespace rig {

struct LogOutput final : host::Output {
  std::string* reads = nullptr;
  std::string* scenes = nullptr;
  LogOutput(std::string* r, std::string* s) : reads(r), scenes(s) {}
  void OnRead(std::uint32_t offset, std::uint32_t size) override {
    if (reads) *reads += host::ReadLogLine(offset, size);
  }
  void OnScene(std::string_view name, pc::Nanos now) override {
    if (scenes) *scenes += host::SceneLogLine(name, now);
  }
  bool Finish(pc::Nanos, std::string&) override { return true; }
  void Discard() override {}
};

class LogTo final : public rtl::Observer {
 public:
  explicit LogTo(std::string* reads, std::string* scenes = nullptr) : out_(reads, scenes) { rtl::SetObserver(this); }
  ~LogTo() override { rtl::SetObserver(nullptr); }
  LogTo(const LogTo&) = delete;
  LogTo& operator=(const LogTo&) = delete;
  void OnRead(std::uint32_t offset, std::uint32_t size) override { out_.OnRead(offset, size); }
  void OnScene(std::string_view name) override { out_.OnScene(name, rtl::Machine().clock().Now()); }

 private:
  LogOutput out_;
};

}  // namespace rig
