// The one emulated clock: nanoseconds of emulated time, the cost profile that charges every
// platform operation, and the ordered event queue that timed devices schedule on.
//
// Time advances only through Spend (an operation's cost) and Idle (a pure wait jumps to the next
// event). Events due at or before the new time run in due order (ties in scheduling order)
// with Now() equal to their due time. After every charge the charge hook runs; the CPU uses it to
// deliver a pending IRQ at the next charged operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace pc {

using Nanos = std::int64_t;
inline constexpr Nanos kNever = INT64_MAX;
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;

// What an operation costs is looked up by its kind in the active profile.
enum class Cost : std::uint8_t {
  kIsaPort8,           // 8-bit ISA port access (PIT, PIC, unclaimed ports)
  kIsaPort16,          // 16-bit ISA port access (the sound chip's data ports)
  kVgaPort,            // VGA register ports 3B0h-3DFh
  kVgaWriteByte,       // a single CPU store into video memory
  kVgaWriteBlockByte,  // per byte of a block move or fill into video memory
  kVgaReadByte,        // a single CPU load from video memory
  kVgaReadBlockByte,   // per byte of a block move out of video memory
  kXmsMoveCall,        // fixed overhead of one XMS move
  kXmsMoveByte,        // per byte of an XMS move (RAM to RAM)
  kRandom,             // one call of the program's Random
  kTickRead,           // one read of the tick counter in a wait loop
  kDosReadCall,        // fixed overhead of one DOS read
  kDosReadByte,        // per byte of a DOS read
  kRamByte,            // one byte or pixel of the program's own loop over conventional memory
  kRamBlockByte,       // per byte of a block move or fill within conventional memory
  kPaletteComponent,   // one palette component the program computes (a fade's cap or step)
  kCount
};

struct CostProfile {
  std::string_view name;
  std::string_view description;
  Nanos ns[static_cast<int>(Cost::kCount)];
  Nanos operator[](Cost c) const { return ns[static_cast<int>(c)]; }
};

// The built-in profiles; the first is the default ("authentic").
std::span<const CostProfile> Profiles();
// nullptr when no profile has that name.
const CostProfile* FindProfile(std::string_view name);

// Thrown out of Spend/Idle when emulated time passes the limit set by SetLimit.
struct EmulatedTimeLimit {
  Nanos limit_ns;
};

class Clock {
 public:
  using EventId = std::uint64_t;

  Clock();
  explicit Clock(const CostProfile& profile);

  Nanos Now() const { return now_ns_; }
  const CostProfile& Profile() const { return *profile_; }
  void SetProfile(const CostProfile& profile) { profile_ = &profile; }

  // Charges count operations of one kind, running every event that falls due.
  void Spend(Cost cost, std::uint64_t count = 1) {
    SpendNs(profile_->ns[static_cast<int>(cost)] * static_cast<Nanos>(count));
  }
  // Charges a raw amount of emulated time. Inline: most charges only move the time.
  void SpendNs(Nanos ns) {
    if (ns > 0) {
      const Nanos target = now_ns_ + ns;
      if (target >= check_at_) {
        AdvanceSlow(target);
      } else {
        now_ns_ = target;
      }
    }
    if (hook_armed_) RunChargeHook();
  }
  // Charges a raw amount at once when no event, pacer call or limit falls within it and no hook
  // is armed, so that it has the same effect as any split of it into smaller charges; false,
  // charging nothing, otherwise. Lets a loop of many small charges make them in one step.
  bool SpendQuietly(Nanos ns) {
    if (hook_armed_ || now_ns_ + ns >= check_at_) return false;
    if (ns > 0) now_ns_ += ns;
    return true;
  }
  // The earliest time at which a charge leaves the fast path: the next event, pacer call or the
  // limit.
  Nanos CheckTime() const { return check_at_; }
  // Jumps to the next scheduled event and runs it (a wait that can't end before then).
  void Idle();
  // Advances to time t (runs events up to t); t before Now() is ignored.
  void AdvanceTo(Nanos t);

  // Events run once at their due time; periodic devices re-schedule from the previous due time.
  EventId Schedule(Nanos due_ns, std::function<void()> fn);
  void Cancel(EventId id);
  Nanos NextEventTime() const;

  // Runs after every charge and idle step while armed (interrupt delivery: the CPU arms it
  // while an interrupt request is pending, as the hook has nothing to do otherwise).
  void SetChargeHook(std::function<void()> hook, bool armed = true);
  void ArmChargeHook(bool armed);
  // Called with the new time as time advances (at most once per kPaceStepNs of emulated time,
  // and after every Idle); realtime hosts sleep here.
  void SetPacer(std::function<void(Nanos now_ns)> pacer);
  static constexpr Nanos kPaceStepNs = 1'000'000;
  // EmulatedTimeLimit is thrown once time would pass limit_ns (kNever: no limit).
  void SetLimit(Nanos limit_ns);

 private:
  struct Impl;
  void AdvanceSlow(Nanos target);
  void RecomputeCheck();
  void RunChargeHook();
  Nanos now_ns_ = 0;
  // A hook is set and armed.
  bool hook_armed_ = false;
  bool armed_ = true;
  // The earliest time at which Spend must leave its fast path: the next event, the next pacer
  // call or the limit, whichever comes first.
  Nanos check_at_ = kNever;
  const CostProfile* profile_;
  // The rest lives in clock.cpp.
  std::shared_ptr<Impl> impl_;
};

}  // namespace pc
