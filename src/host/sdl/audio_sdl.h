// Sound out through SDL2: the emulation pushes 44.1 kHz stereo frames into a lock-free ring, the
// audio callback drains it. The emulation never waits: a full ring drops the newest frames, an
// empty one plays silence. When more than kMaxLatencyFrames are queued the callback skips ahead
// to kStartFrames. Each callback also notes when it handed which frames to the device, so that
// the emulated time being heard is known (PlayedClock): a window paced by it shows each picture
// with its sound. Without an audio device the run goes on silently after a one-line notice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/clock.h"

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
  // The frames pushed so far, and those popped or skipped: positions in the stream of frames.
  std::uint64_t Pushed() const { return head_.load(std::memory_order_acquire); }
  std::uint64_t Taken() const { return tail_.load(std::memory_order_acquire); }

 private:
  std::vector<std::int16_t> data_;
  std::size_t capacity_;
  std::atomic<std::size_t> head_{0};  // frames written (producer)
  std::atomic<std::size_t> tail_{0};  // frames read (consumer)
};

// Where the sound heard is, in frames of the stream the callback hands the device. The frames of
// one callback are heard from `latency` after it (the device's buffer, which it plays meanwhile),
// one after another at the sample rate; where a callback had fewer frames than the device asked
// for, the rest was silence and the position waits at their end. Until the frames of the newest
// callback are heard, those of the one before it are.
class PlayedClock {
 public:
  explicit PlayedClock(pc::Nanos latency) : latency_(latency) {}
  // A callback at wall time `wall` handed the device `frames` frames from stream position `first`.
  void OnCallback(pc::Nanos wall, std::uint64_t first, std::size_t frames);
  // The stream frames heard by wall time `wall` (0 before any is).
  std::uint64_t Heard(pc::Nanos wall) const;
  // While frozen the position stays where it was heard at `wall` (the device is paused).
  void Freeze(pc::Nanos wall);
  void Thaw() { frozen_ = false; }

 private:
  struct Handed {
    pc::Nanos wall = 0;
    std::uint64_t first = 0;
    std::size_t frames = 0;
  };
  static std::uint64_t HeardOf(const Handed& h, pc::Nanos since);
  pc::Nanos latency_;
  Handed newest_, before_;
  int callbacks_ = 0;
  bool frozen_ = false;
  std::uint64_t frozen_at_ = 0;
};

class SdlAudio {
 public:
  static constexpr std::size_t kRingFrames = 32768;        // about 0.74 s
  static constexpr std::size_t kStartFrames = 4096;        // playback starts with 93 ms queued
  static constexpr std::size_t kMaxLatencyFrames = 12288;  // 279 ms

  // What the callback does: fills `frames` from the ring (silence where it runs dry), then
  // skips ahead when too much is queued. Returns the frames taken from the ring.
  static std::size_t Drain(AudioRing& ring, std::int16_t* stereo, std::size_t frames);

  SdlAudio();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool open() const { return device_ != 0; }
  void Push(const std::int16_t* stereo, std::size_t frames);
  // The frames pushed from now on are the emulated sound from audio frame `frame` on.
  void StartAt(std::uint64_t frame);
  // True once the device plays: kStartFrames were queued.
  bool playing() const { return started_; }
  // The emulated time of the sound heard now.
  pc::Nanos HeardTime() const;
  // How far the emulation may run ahead of the sound heard: the queue the device starts with and
  // the device's buffer.
  pc::Nanos lead() const { return lead_; }
  // Pauses the device: what is queued stays for when it goes on, and the sound heard stays where
  // it is.
  void Pause(bool paused);
  // Drops what is queued and plays on (a paused device too), so that the sound pushed next
  // follows at once: the show moves to another scene.
  void Drop();

 private:
  static void Callback(void* self, std::uint8_t* stream, int len);
  AudioRing ring_;
  std::uint32_t device_ = 0;
  bool started_ = false;
  // The emulated audio frame of stream position 0.
  std::int64_t base_ = 0;
  // Written by the callback, which runs under the device's lock; read under it.
  PlayedClock played_{0};
  pc::Nanos lead_ = 0;
};

}  // namespace host
