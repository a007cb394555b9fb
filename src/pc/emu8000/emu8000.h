// The EMU8000 wavetable chip of an AWE32 card, at register level: the three data port pairs and
// the pointer port at the card's base + 400h, + 800h, + C00h; identification and configuration
// registers as the chip answers them; the 44100 Hz sample counter; sample memory at word 200000h
// with address mirroring; 32 voices with pitch, attenuation, pan, loop and volume envelope;
// reverb, chorus and equaliser; output as 44.1 kHz stereo 16-bit. Audio is rendered up to the
// current emulated time before every register access, so every write lands on its sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "pc/bus.h"
#include "pc/clock.h"

namespace pc {
class Machine;
}

namespace pc::emu8000 {

inline constexpr std::uint16_t kDefaultBasePort = 0x220;
// Enough for the show's module (its samples span about 660 KB of word addresses).
inline constexpr std::uint32_t kDefaultDramKb = 2048;
inline constexpr std::uint32_t kMaxDramKb = 28672;
inline constexpr int kSampleRate = 44100;
inline constexpr std::uint32_t kDramBase = 0x200000;
// How long the effects keep sounding after their buses fall silent.
inline constexpr std::uint64_t kEffectTailFrames = 5 * kSampleRate;

using AudioSink = std::function<void(const std::int16_t* stereo, std::size_t frames)>;

class Emu8000 : public PortDevice {
 public:
  // dram_kb is clamped to kMaxDramKb.
  Emu8000(Machine& machine, std::uint16_t base_port = kDefaultBasePort, std::uint32_t dram_kb = kDefaultDramKb);
  ~Emu8000() override;

  // Without a sink the voices move on unmixed. A sink set during a run gets the frames from
  // NextSinkFrame() on; the effects sound as in a run mixed from the start once it has been set
  // for kEffectTailFrames.
  void SetAudioSink(AudioSink sink);
  // Renders up to `now` and hands every pending frame to the sink.
  void Flush(Nanos now);

  std::uint8_t In8(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  std::uint16_t In16(std::uint16_t port) override;
  void Out16(std::uint16_t port, std::uint16_t value) override;
  Nanos NextChange(std::uint16_t port, std::uint8_t mask) const override;

  // Inspection for tests and tools.
  std::uint16_t base_port() const;
  std::uint32_t dram_kb() const;
  std::uint16_t PeekDram(std::uint32_t word_address) const;
  std::uint32_t CurrentAddress(int voice) const;  // CCCA bits 23-0
  std::uint64_t FramesRendered() const;
  // The frame the sink gets next.
  std::uint64_t NextSinkFrame() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace pc::emu8000
