// A 16-bit stereo 44.1 kHz WAV file of the show's sound. Frames arrive in emulated-time order;
// Finish pads with silence up to the emulated time at the end, so the file's length matches
// emulated time to the sample also when no card played.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/outputs/output.h"
#include "host/outputs/output_file.h"
#include "pc/clock.h"

namespace host {

class WavWriter final : public Output {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // False with `error` set when the file can't be written (see OutputFile).
  bool Open(const std::string& path, std::string& error);
  bool WantsAudio() const override { return true; }
  void OnAudio(const std::int16_t* stereo, std::size_t frames) override;
  // Pads with silence to the frame count of emulated time `now`, fixes the header (on a stream
  // that cannot seek it says "as long as the stream"), closes and puts the file in place. False
  // with a reason when a write failed.
  bool Finish(pc::Nanos now, std::string& error) override;
  void Discard() override;
  std::string Files() const override { return out_.shown(); }
  std::uint64_t frames() const { return frames_; }

 private:
  void WriteHeader(bool final);
  OutputFile out_;
  std::uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace host
