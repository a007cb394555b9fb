#include "host/sdl/audio_sdl.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/run/frontend.h"

namespace host {

AudioRing::AudioRing(std::size_t capacity_frames) : data_(2 * capacity_frames, 0), capacity_(capacity_frames) {}

std::size_t AudioRing::Available() const {
  return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

std::size_t AudioRing::Push(const std::int16_t* stereo, std::size_t frames) {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t tail = tail_.load(std::memory_order_acquire);
  const std::size_t n = std::min(frames, capacity_ - (head - tail));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 2 * ((head + i) % capacity_);
    data_[at] = stereo[2 * i];
    data_[at + 1] = stereo[2 * i + 1];
  }
  head_.store(head + n, std::memory_order_release);
  return n;
}

std::size_t AudioRing::Skip(std::size_t frames) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  const std::size_t n = std::min(frames, head - tail);
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

std::size_t AudioRing::Pop(std::int16_t* stereo, std::size_t frames) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  const std::size_t n = std::min(frames, head - tail);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 2 * ((tail + i) % capacity_);
    stereo[2 * i] = data_[at];
    stereo[2 * i + 1] = data_[at + 1];
  }
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

void PlayedClock::OnCallback(pc::Nanos wall, std::uint64_t first, std::size_t frames) {
  before_ = newest_;
  newest_ = {wall, first, frames};
  ++callbacks_;
}

std::uint64_t PlayedClock::HeardOf(const Handed& h, pc::Nanos since) {
  if (since <= 0) return h.first;
  const auto played = static_cast<std::uint64_t>(since * kAudioRate / pc::kNanosPerSecond);
  return h.first + std::min<std::uint64_t>(played, h.frames);
}

std::uint64_t PlayedClock::Heard(pc::Nanos wall) const {
  if (frozen_) return frozen_at_;
  if (callbacks_ == 0) return 0;
  const pc::Nanos since = wall - newest_.wall - latency_;
  if (since >= 0 || callbacks_ == 1) return HeardOf(newest_, since);
  return HeardOf(before_, wall - before_.wall - latency_);
}

void PlayedClock::Freeze(pc::Nanos wall) {
  if (frozen_) return;
  frozen_at_ = Heard(wall);
  frozen_ = true;
}

namespace {

pc::Nanos WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ALSA's library prints its own lines on stderr for every device it fails to open (eight of
// them on a machine without a sound card) before SDL reports the failure; the one-line notice
// below says it all. SDL loads libasound at run time, so its error handler is set the same way:
// the library is loaded once and stays, and SDL's own load finds this copy.
void Unheard(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set) set(&Unheard);
}

}  // namespace

SdlAudio::SdlAudio() : ring_(kRingFrames) {
  SilenceAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "kelvoran: no audio (%s); playing silently\n", SDL_GetError());
    return;
  }
  SDL_AudioSpec want{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    std::fprintf(stderr, "kelvoran: no audio device (%s); playing silently\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  // SDL reports the device's buffer, the one it plays while the callback fills the next.
  const pc::Nanos buffer = static_cast<pc::Nanos>(have.samples) * pc::kNanosPerSecond / have.freq;
  played_ = PlayedClock(buffer);
  lead_ = static_cast<pc::Nanos>(kStartFrames) * pc::kNanosPerSecond / kAudioRate + buffer;
}

SdlAudio::~SdlAudio() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

void SdlAudio::Push(const std::int16_t* stereo, std::size_t frames) {
  if (device_ == 0) return;
  ring_.Push(stereo, frames);
  if (!started_ && ring_.Available() >= kStartFrames) {
    started_ = true;
    SDL_PauseAudioDevice(device_, 0);
  }
}

void SdlAudio::StartAt(std::uint64_t frame) {
  base_ = static_cast<std::int64_t>(frame) - static_cast<std::int64_t>(ring_.Pushed());
}

pc::Nanos SdlAudio::HeardTime() const {
  std::uint64_t heard = 0;
  if (device_ != 0) {
    SDL_LockAudioDevice(device_);
    heard = played_.Heard(WallNow());
    SDL_UnlockAudioDevice(device_);
  }
  const std::int64_t frame = std::max<std::int64_t>(0, base_ + static_cast<std::int64_t>(heard));
  return frame * pc::kNanosPerSecond / kAudioRate;
}

void SdlAudio::Pause(bool paused) {
  if (device_ == 0 || !started_) return;
  SDL_LockAudioDevice(device_);
  if (paused) {
    played_.Freeze(WallNow());
  } else {
    played_.Thaw();
  }
  SDL_UnlockAudioDevice(device_);
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlAudio::Drop() {
  if (device_ == 0) return;
  // The callback, the ring's consumer, waits meanwhile.
  SDL_LockAudioDevice(device_);
  ring_.Skip(ring_.Available());
  played_.Thaw();
  SDL_UnlockAudioDevice(device_);
  if (started_) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::Callback(void* self, std::uint8_t* stream, int len) {
  auto* audio = static_cast<SdlAudio*>(self);
  const pc::Nanos wall = WallNow();
  const std::uint64_t first = audio->ring_.Taken();
  const std::size_t got =
      Drain(audio->ring_, reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 4);
  audio->played_.OnCallback(wall, first, got);
}

std::size_t SdlAudio::Drain(AudioRing& ring, std::int16_t* out, std::size_t frames) {
  const std::size_t got = ring.Pop(out, frames);
  std::memset(out + 2 * got, 0, (frames - got) * 4);
  const std::size_t queued = ring.Available();
  if (queued > kMaxLatencyFrames) ring.Skip(queued - kStartFrames);
  return got;
}

}  // namespace host
