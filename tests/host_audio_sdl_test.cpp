// Sound out: the ring keeps frames in order across its wrap, drops what does not fit, and the
// callback plays silence when it runs dry and skips ahead when too much is queued, so a stall of
// the emulation never leaves the sound behind the picture.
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
  SdlAudio::Drain(ring, out.data(), 1024);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 200), Frames(1, 100));
  EXPECT_TRUE(std::all_of(out.begin() + 200, out.end(), [](std::int16_t s) { return s == 0; }));

  // Too much queued (after a stall the emulation caught up while silence played): after one
  // callback the queue is back at the start level and holds the newest frames.
  const int queued = static_cast<int>(SdlAudio::kMaxLatencyFrames) + 5000;
  for (int at = 0; at < queued; at += 1000) {
    const int n = std::min(1000, queued - at);
    ring.Push(Frames(at % 30000, n).data(), static_cast<std::size_t>(n));
  }
  SdlAudio::Drain(ring, out.data(), 1024);
  EXPECT_EQ(ring.Available(), SdlAudio::kStartFrames);
  // A queue within bounds is left alone.
  ring.Skip(ring.Available());
  ring.Push(Frames(0, 6000).data(), 6000);
  SdlAudio::Drain(ring, out.data(), 1024);
  EXPECT_EQ(ring.Available(), 6000u - 1024u);
}

}  // namespace
