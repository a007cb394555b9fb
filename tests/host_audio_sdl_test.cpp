// Sound out: the ring keeps frames in order across its wrap, drops what does not fit, and the
// callback plays silence when it runs dry and skips ahead when too much is queued, so a stall of
// the emulation never leaves the sound behind the picture; the played clock says which frame is
// heard when, from what each callback handed the device.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "host/sdl/audio_sdl.h"

namespace {

std::vector<std::int16_t> Frames(int first, int count) {
  std::vector<std::int16_t> v;
  for (int i = 0; i < count; ++i) {
    v.push_back(static_cast<std::int16_t>(first + i));
    v.push_back(static_cast<std::int16_t>(-(first + i)));
  }
  return v;
}

TEST(AudioRing, KeepsOrderAcrossTheWrapAndDropsWhatDoesNotFit) {
  host::AudioRing ring(8);
  std::vector<std::int16_t> out(16, 7);
  EXPECT_EQ(ring.Push(Frames(0, 6).data(), 6), 6u);
  EXPECT_EQ(ring.Pop(out.data(), 4), 4u);
  EXPECT_EQ(ring.Push(Frames(6, 10).data(), 10), 6u);  // room for 6 only
  EXPECT_EQ(ring.Available(), 8u);
  EXPECT_EQ(ring.Pop(out.data(), 8), 8u);
  EXPECT_EQ(out, Frames(4, 8));
  EXPECT_EQ(ring.Pop(out.data(), 1), 0u);
  EXPECT_EQ(ring.Skip(5), 0u);
}

TEST(SdlAudio, DrainPlaysSilenceWhenDryAndSkipsAheadWhenTooMuchIsQueued) {
  using host::SdlAudio;
  host::AudioRing ring(SdlAudio::kRingFrames);
  std::vector<std::int16_t> out(2 * 1024, 7);
  ring.Push(Frames(1, 100).data(), 100);
  EXPECT_EQ(SdlAudio::Drain(ring, out.data(), 1024), 100u);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 200), Frames(1, 100));
  EXPECT_TRUE(std::all_of(out.begin() + 200, out.end(), [](std::int16_t s) { return s == 0; }));

  // Too much queued (after a stall the emulation caught up while silence played): after one
  // callback the queue is back at the start level and holds the newest frames.
  const int queued = static_cast<int>(SdlAudio::kMaxLatencyFrames) + 5000;
  for (int at = 0; at < queued; at += 1000) {
    const int n = std::min(1000, queued - at);
    ring.Push(Frames(at % 30000, n).data(), static_cast<std::size_t>(n));
  }
  const std::uint64_t taken = ring.Taken();
  EXPECT_EQ(SdlAudio::Drain(ring, out.data(), 1024), 1024u);
  EXPECT_EQ(ring.Available(), SdlAudio::kStartFrames);
  EXPECT_EQ(ring.Taken(), taken + static_cast<std::uint64_t>(queued) - SdlAudio::kStartFrames);
  // A queue within bounds is left alone.
  ring.Skip(ring.Available());
  ring.Push(Frames(0, 6000).data(), 6000);
  SdlAudio::Drain(ring, out.data(), 1024);
  EXPECT_EQ(ring.Available(), 6000u - 1024u);
}

TEST(PlayedClock, EachCallbacksFramesAreHeardOneBufferLaterAtTheSampleRate) {
  constexpr pc::Nanos kMs = 1'000'000;
  host::PlayedClock clock(20 * kMs);  // a device that plays a 20 ms buffer
  EXPECT_EQ(clock.Heard(50 * kMs), 0u) << "nothing handed yet";
  // Frames [0, 1024) at 0 ms, [1024, 2048) at 23 ms; then the ring ran dry: [2048, 2148) and
  // silence at 46 ms; then, after a skip ahead, [9000, 10024) at 69 ms.
  const struct {
    pc::Nanos wall;
    std::uint64_t first;
    std::size_t frames;
    std::vector<std::pair<pc::Nanos, std::uint64_t>> heard;  // wall ms, frames heard
  } steps[] = {
      {0, 0, 1024, {{0, 0}, {20, 0}, {30, 441}, {42, 970}, {60, 1024}}},
      {23 * kMs, 1024, 1024, {{30, 441}, {42, 970}, {43, 1024}, {53, 1024 + 441}}},
      {46 * kMs, 2048, 100, {{60, 1024 + 749}, {66, 2048}, {70, 2048 + 100}, {500, 2148}}},
      {69 * kMs, 9000, 1024, {{80, 2148}, {89, 9000}, {99, 9441}}},
  };
  for (const auto& step : steps) {
    clock.OnCallback(step.wall, step.first, step.frames);
    for (const auto& [ms, frames] : step.heard) EXPECT_EQ(clock.Heard(ms * kMs), frames) << "at " << ms << " ms";
  }
  // Paused, the position stays where it was heard; going on, it is worked out again.
  clock.Freeze(95 * kMs);
  EXPECT_EQ(clock.Heard(200 * kMs), 9000u + 264u);
  clock.Thaw();
  EXPECT_EQ(clock.Heard(200 * kMs), 10024u);
}

}  // namespace
