// BIOS keyboard buffer and int 16h.
#include "pc/keyboard.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "pc/machine.h"

namespace pc {

// Keys reach a bounded buffer either directly through Push or from a timed script that Feed drains
// as the clock reaches each key's time. Feed keeps one clock event armed for the next future
// script key, and the readers call it too, so a script key held back by a full buffer enters once
// a slot is free. Int16 serves the guest from that buffer: functions 00h and 01h see keys through
// the Standard translation, 10h and 11h see the raw words. Blocking reads loop on WaitForKey until
// a usable key arrives.
Keyboard::Keyboard(Clock& clock, Cpu& cpu) : clock_(clock), cpu_(cpu) {}

Keyboard::~Keyboard() {
  // The scheduled callback captures this, so it must not outlive the object.
  if (event_armed_) clock_.Cancel(event_);
}

// A key pushed into a full buffer is dropped, whereas script keys wait their turn.
void Keyboard::Push(std::uint16_t ax) {
  if (buffer_.size() < kBufferKeys) buffer_.push_back(ax);
}

void Keyboard::Script(const std::vector<ScriptedKey>& keys) {
  std::vector<std::pair<Nanos, std::uint16_t>> sorted;
  for (const ScriptedKey& k : keys) sorted.emplace_back(k.at_ns, k.key.ax);
  // Stable, so keys with equal times keep their given order. Only this batch is sorted: it queues
  // behind earlier batches, even if its times are earlier.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  script_.insert(script_.end(), sorted.begin(), sorted.end());
  Feed();
}

void Keyboard::Feed() {
  while (!script_.empty() && script_.front().first <= clock_.Now() && buffer_.size() < kBufferKeys) {
    buffer_.push_back(script_.front().second);
    script_.pop_front();
  }
  if (event_armed_) {
    clock_.Cancel(event_);
    event_armed_ = false;
  }
  // A front key already due here means the buffer is full. No event is armed for it; the Feed
  // after a later removal picks it up.
  if (!script_.empty() && script_.front().first > clock_.Now()) {
    event_ = clock_.Schedule(script_.front().first, [this] {
      // Cleared first, so that Feed does not cancel the event that is now firing.
      event_armed_ = false;
      Feed();
    });
    event_armed_ = true;
  }
}

std::optional<std::uint16_t> Keyboard::Standard(std::uint16_t ax) {
  std::uint8_t scan = ax >> 8, ascii = ax & 0xFF;
  if (scan == 0xE0) {  // keypad Enter and '/'
    if (ascii == 0x0D || ascii == 0x0A) return static_cast<std::uint16_t>(0x1C00 | ascii);
    if (ascii == 0x2F) return std::uint16_t{0x352F};
    return std::nullopt;
  }
  if (scan >= 0x85) return std::nullopt;  // F11, F12 and other enhanced-only keys
  // Grey Up, 48E0h, becomes 4800h. With scan code 0, E0h is an ordinary character and passes
  // unchanged.
  if (ascii == 0xE0 && scan != 0) {
    return static_cast<std::uint16_t>(scan << 8);  // grey keys read with AL 0
  }
  return ax;
}

// Even a peek (remove false) discards enhanced-only keys at the front, so they are gone for 10h
// and 11h as well. On false, ax is left untouched.
bool Keyboard::TakeStandard(bool remove, std::uint16_t& ax) {
  Feed();
  while (!buffer_.empty()) {
    std::optional<std::uint16_t> k = Standard(buffer_.front());
    if (!k) {
      buffer_.pop_front();  // the standard functions discard enhanced-only keys
      continue;
    }
    ax = *k;
    if (remove) {
      buffer_.pop_front();
      Feed();
    }
    return true;
  }
  return false;
}

// Returns on any buffered key, even one that Standard rejects, so callers must check again in a
// loop.
void Keyboard::WaitForKey() {
  // The BIOS waits with interrupts enabled, so timer handlers keep running.
  cpu_.Sti();
  for (;;) {
    Feed();
    if (!buffer_.empty()) return;
    if (ScriptPending()) {
      clock_.Idle();
      continue;
    }
    // With no key left to come, the hook may supply one or return true to keep waiting; otherwise
    // the exception leaves through Int16.
    if (!starved_hook_ || !starved_hook_()) throw KeyboardStarved{};
    if (buffer_.empty()) clock_.Idle();
  }
}

void Keyboard::Int16(Registers& regs) {
  switch (regs.ah()) {
    case 0x00: {
      std::uint16_t ax = 0;
      while (!TakeStandard(true, ax)) WaitForKey();
      regs.ax = ax;
      break;
    }
    case 0x10: {
      Feed();
      while (buffer_.empty()) WaitForKey();
      regs.ax = buffer_.front();
      buffer_.pop_front();
      Feed();
      break;
    }
    case 0x01: {
      clock_.Spend(Cost::kIsaPort8);
      std::uint16_t ax = 0;
      if (TakeStandard(false, ax)) {
        regs.ax = ax;
        // Zero flag clear reports a key, which stays buffered; when none is found, AX keeps its
        // value.
        regs.flags &= ~Registers::kZero;
      } else {
        regs.flags |= Registers::kZero;
      }
      break;
    }
    case 0x11: {
      clock_.Spend(Cost::kIsaPort8);
      Feed();
      if (!buffer_.empty()) {
        regs.ax = buffer_.front();
        regs.flags &= ~Registers::kZero;
      } else {
        regs.flags |= Registers::kZero;
      }
      break;
    }
    case 0x02:
    case 0x12:
      regs.set_al(0);  // no shift keys held
      break;
    default:
      break;
  }
}

namespace {

// ax holds the scan code in the high byte and the ASCII code in the low byte, 0 for keys without a
// character.
struct Named {
  const char* name;
  std::uint16_t ax;
};
constexpr Named kNamed[] = {
    {"enter", 0x1C0D}, {"esc", 0x011B},  {"space", 0x3920}, {"tab", 0x0F09},  {"backspace", 0x0E08}, {"up", 0x4800},
    {"down", 0x5000},  {"left", 0x4B00}, {"right", 0x4D00}, {"home", 0x4700}, {"end", 0x4F00},       {"pgup", 0x4900},
    {"pgdn", 0x5100},  {"ins", 0x5200},  {"del", 0x5300},   {"f11", 0x8500},  {"f12", 0x8600},
};

}  // namespace

std::optional<std::uint16_t> KeyByName(std::string_view name) {
  std::string n(name);
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Named& k : kNamed) {
    if (n == k.name) return k.ax;
  }
  if (n.size() == 1 && n[0] >= '0' && n[0] <= '9') {
    int d = n[0] - '0';
    // "7" gives scan 08h and AX 0837h; "0" comes after "9", giving 0B30h.
    std::uint16_t scan = d == 0 ? 0x0B : static_cast<std::uint16_t>(0x01 + d);
    return static_cast<std::uint16_t>((scan << 8) | n[0]);
  }
  if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') {
    static constexpr std::array<std::uint8_t, 26> kScan = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return static_cast<std::uint16_t>((kScan[n[0] - 'a'] << 8) | n[0]);
  }
  if (n.size() >= 2 && n[0] == 'f') {
    int f = 0;
    for (std::size_t i = 1; i < n.size(); ++i) {
      // Testing f before it grows keeps it at 129 or below, however long the name.
      if (n[i] < '0' || n[i] > '9' || f > 12) return std::nullopt;
      f = f * 10 + (n[i] - '0');
    }
    // "f5" gives 3F00h. F11 and F12 were already matched in kNamed, as their codes do not follow
    // on from F10.
    if (f >= 1 && f <= 10) return static_cast<std::uint16_t>((0x3A + f) << 8);
  }
  return std::nullopt;
}

std::vector<std::string> KeyNames() {
  std::vector<std::string> out;
  for (const Named& k : kNamed) out.emplace_back(k.name);
  for (char c = '0'; c <= '9'; ++c) out.emplace_back(1, c);
  for (char c = 'a'; c <= 'z'; ++c) out.emplace_back(1, c);
  for (int f = 1; f <= 10; ++f) out.push_back("f" + std::to_string(f));
  return out;
}

}  // namespace pc
