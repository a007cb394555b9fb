// The keyboard as the BIOS presents it: the 15-key type-ahead buffer and int 16h
// (AH=00h/10h read, AH=01h/11h test). Keys arrive from the host, live or scripted at emulated
// times. A read that would wait forever (buffer empty, no scripted key to come) asks the
// starved hook; without one, or when it gives up, the run ends with KeyboardStarved.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"

namespace pc {

struct ScriptedKey;

// Thrown when the program waits for a key that can never come.
struct KeyboardStarved {};

class Keyboard {
 public:
  static constexpr std::size_t kBufferKeys = 15;

  Keyboard(Clock& clock, Cpu& cpu);
  ~Keyboard();

  // Typed now; dropped (as the BIOS beeps) when the buffer is full.
  void Push(std::uint16_t ax);
  // Keys typed at emulated times (at_ns = 0: as soon as the buffer has room).
  void Script(const std::vector<ScriptedKey>& keys);
  // True while a scripted key is still to come.
  bool ScriptPending() const { return !script_.empty(); }
  std::size_t Buffered() const { return buffer_.size(); }

  // Called when the program blocks on a read with nothing to come. It may Push a key; it
  // returns false to give up (the run then ends with KeyboardStarved).
  void SetStarvedHook(std::function<bool()> hook) { starved_hook_ = std::move(hook); }

  // int 16h.
  void Int16(Registers& regs);

 private:
  // Moves due scripted keys into the buffer and arms the event for the next one.
  void Feed();
  // The enhanced code as the standard functions (00h/01h) return it; nullopt: they drop it.
  static std::optional<std::uint16_t> Standard(std::uint16_t ax);
  bool TakeStandard(bool remove, std::uint16_t& ax);
  void WaitForKey();

  Clock& clock_;
  Cpu& cpu_;
  std::deque<std::uint16_t> buffer_;
  // Scripted keys still to be typed, in order: (due time, AX).
  std::deque<std::pair<Nanos, std::uint16_t>> script_;
  Clock::EventId event_ = 0;
  bool event_armed_ = false;
  std::function<bool()> starved_hook_;
};

// Key names of the launcher's key scripts: enter, esc, space, tab, backspace, 0-9, a-z,
// f1-f12, up, down, left, right, home, end, pgup, pgdn, ins, del. nullopt for an unknown name.
std::optional<std::uint16_t> KeyByName(std::string_view name);
// Every name KeyByName knows, in lower case.
std::vector<std::string> KeyNames();

}  // namespace pc
