// Sound out through SDL2: the emulation pushes 44.1 kHz stereo frames into a lock-free ring, the
// audio callback drains it. The emulation never waits: a full ring drops the newest frames, an
// empty one plays silence. Silence played for a stall of the emulation would delay the sound
// behind the picture for good, so when more than kMaxLatencyFrames are queued the callback skips
// ahead to kStartFrames. Without an audio device the run goes on silently after a one-line
// notice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Single-producer single-consumer ring of interleaved stereo frames.
class AudioRing {
 public:
  explicit AudioRing(std::size_t capacity_frames);
  // Producer side; returns the frames accepted.
  std::size_t Push(const std::int16_t* stereo, std::size_t frames);
  // Consumer side; returns the frames copied (the rest of `stereo` is left untouched).
  std::size_t Pop(std::int16_t* stereo, std::size_t frames);
  std::size_t Available() const;
  // Consumer side: drops up to `frames` of the oldest frames; returns the frames dropped.
  std::size_t Skip(std::size_t frames);

 private:
  std::vector<std::int16_t> data_;
  std::size_t capacity_;
  std::atomic<std::size_t> head_{0};  // frames written (producer)
  std::atomic<std::size_t> tail_{0};  // frames read (consumer)
};

class SdlAudio {
 public:
  static constexpr std::size_t kRingFrames = 32768;        // about 0.74 s
  static constexpr std::size_t kStartFrames = 4096;        // playback starts with 93 ms queued
  static constexpr std::size_t kMaxLatencyFrames = 12288;  // 279 ms

  // What the callback does: fills `frames` from the ring (silence where it runs dry), then
  // skips ahead when too much is queued.
  static void Drain(AudioRing& ring, std::int16_t* stereo, std::size_t frames);

  SdlAudio();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool open() const { return device_ != 0; }
  void Push(const std::int16_t* stereo, std::size_t frames);

 private:
  static void Callback(void* self, std::uint8_t* stream, int len);
  AudioRing ring_;
  std::uint32_t device_ = 0;
  bool started_ = false;
};

}  // namespace host
