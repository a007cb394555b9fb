// The read log, one line per read of the data file, "OFFSET SIZE" (decimal); the scene log,
// one line per scene start and one for the shutdown, "SECONDS NAME" (emulated seconds with three
// decimals, the scene's procedure name); and the mark log, one line per mark the program sets,
// "SECONDS NAME VALUE" (emulated seconds with six decimals, as in the frame log).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/outputs/output.h"
#include "host/outputs/output_file.h"
#include "pc/clock.h"

namespace host {

std::string ReadLogLine(std::uint32_t offset, std::uint32_t size);
std::string SceneLogLine(std::string_view name, pc::Nanos now);
std::string MarkLogLine(std::string_view name, long value, pc::Nanos now);

// One of the logs, written as it comes.
class EventLog final : public Output {
 public:
  enum class Kind { kReads, kScenes, kMarks };
  explicit EventLog(Kind kind) : kind_(kind) {}
  // False with a reason in `error` when the file cannot be written (see OutputFile).
  bool Open(const std::filesystem::path& file, std::string& error) { return out_.Open(file, error); }
  void OnRead(std::uint32_t offset, std::uint32_t size) override;
  void OnScene(std::string_view name, pc::Nanos now) override;
  void OnMark(std::string_view name, long value, pc::Nanos now) override;
  // Puts the log in place; false with a reason when any line could not be written.
  bool Finish(pc::Nanos end, std::string& error) override;
  void Discard() override { out_.Discard(); }
  std::string Files() const override { return out_.shown(); }

 private:
  void Put(const std::string& line);
  Kind kind_;
  OutputFile out_;
};

}  // namespace host
