// Emulated time: the cost profiles and the event queue.
#include "pc/clock.h"

#include <map>
#include <unordered_map>
#include <utility>

namespace pc {

namespace {

// Costs in ns, in the order of Cost. `authentic` is a Pentium 100 with a PCI VGA card and an ISA
// sound card; `fast` a PC ten times as fast or more, whose free-running loops do that much more work.
constexpr CostProfile kProfiles[] = {
    {"authentic",
     "Pentium 100, PCI VGA, ISA sound card (default)",
     {
         1000,     // kIsaPort8
         800,      // kIsaPort16
         250,      // kVgaPort
         100,      // kVgaWriteByte
         35,       // kVgaWriteBlockByte
         500,      // kVgaReadByte
         200,      // kVgaReadBlockByte
         20'000,   // kXmsMoveCall
         35,       // kXmsMoveByte
         700,      // kRandom
         50,       // kTickRead
         300'000,  // kDosReadCall
         400,      // kDosReadByte
         220,      // kRamByte
         20,       // kRamBlockByte
         450,      // kPaletteComponent
     }},
    {"fast",
     "a PC ten times as fast: free-running loops do ten times the work",
     {
         100,     // kIsaPort8
         80,      // kIsaPort16
         25,      // kVgaPort
         10,      // kVgaWriteByte
         4,       // kVgaWriteBlockByte
         50,      // kVgaReadByte
         20,      // kVgaReadBlockByte
         2'000,   // kXmsMoveCall
         4,       // kXmsMoveByte
         70,      // kRandom
         5,       // kTickRead
         10'000,  // kDosReadCall
         10,      // kDosReadByte
         22,      // kRamByte
         2,       // kRamBlockByte
         40,      // kPaletteComponent
     }},
};

static_assert(sizeof(kProfiles[0].ns) / sizeof(Nanos) == static_cast<int>(Cost::kCount));

}  // namespace

std::span<const CostProfile> Profiles() { return kProfiles; }

const CostProfile* FindProfile(std::string_view name) {
  for (const CostProfile& p : kProfiles) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

struct Clock::Impl {
  // Keyed by (due time, id): ids grow with every Schedule, so ties run in scheduling order.
  std::map<std::pair<Nanos, EventId>, std::function<void()>> events;
  std::unordered_map<EventId, Nanos> due_of;
  EventId next_id = 1;
  std::function<void()> charge_hook;
  std::function<void(Nanos)> pacer;
  Nanos next_pace = 0;
  Nanos limit = kNever;
  bool running_event = false;
};

Clock::Clock() : Clock(kProfiles[0]) {}

Clock::Clock(const CostProfile& profile) : profile_(&profile), impl_(std::make_shared<Impl>()) {}

void Clock::RecomputeCheck() {
  Nanos c = impl_->events.empty() ? kNever : impl_->events.begin()->first.first;
  if (impl_->pacer && impl_->next_pace < c) c = impl_->next_pace;
  if (impl_->limit != kNever && impl_->limit + 1 < c) c = impl_->limit + 1;
  check_at_ = c;
}

void Clock::RunChargeHook() { impl_->charge_hook(); }

void Clock::AdvanceTo(Nanos t) {
  if (t > now_ns_) AdvanceSlow(t);
}

void Clock::AdvanceSlow(Nanos target) {
  Impl& m = *impl_;
  if (target > m.limit) {
    // Run what falls due up to the limit, then stop the run.
    if (m.limit > now_ns_) AdvanceSlow(m.limit);
    throw EmulatedTimeLimit{m.limit};
  }
  while (!m.events.empty() && m.events.begin()->first.first <= target) {
    auto it = m.events.begin();
    Nanos due = it->first.first;
    std::function<void()> fn = std::move(it->second);
    m.due_of.erase(it->first.second);
    m.events.erase(it);
    if (due > now_ns_) now_ns_ = due;
    fn();
  }
  now_ns_ = target;
  if (m.pacer && now_ns_ >= m.next_pace) {
    m.next_pace = now_ns_ + kPaceStepNs;
    m.pacer(now_ns_);
  }
  RecomputeCheck();
}

void Clock::Idle() {
  Nanos next = NextEventTime();
  if (next != kNever && next > now_ns_) {
    AdvanceSlow(next);
  } else if (next != kNever) {
    AdvanceSlow(now_ns_);  // already due: run it
  }
  if (impl_->pacer) {
    impl_->next_pace = now_ns_ + kPaceStepNs;
    impl_->pacer(now_ns_);
    RecomputeCheck();
  }
  if (hook_armed_) RunChargeHook();
}

Clock::EventId Clock::Schedule(Nanos due_ns, std::function<void()> fn) {
  EventId id = impl_->next_id++;
  impl_->events.emplace(std::make_pair(due_ns, id), std::move(fn));
  impl_->due_of.emplace(id, due_ns);
  if (due_ns < check_at_) check_at_ = due_ns;
  return id;
}

void Clock::Cancel(EventId id) {
  auto it = impl_->due_of.find(id);
  if (it == impl_->due_of.end()) return;
  impl_->events.erase(std::make_pair(it->second, id));
  impl_->due_of.erase(it);
  RecomputeCheck();
}

Nanos Clock::NextEventTime() const { return impl_->events.empty() ? kNever : impl_->events.begin()->first.first; }

void Clock::SetChargeHook(std::function<void()> hook, bool armed) {
  impl_->charge_hook = std::move(hook);
  ArmChargeHook(armed);
}

void Clock::ArmChargeHook(bool armed) {
  armed_ = armed;
  hook_armed_ = armed && impl_->charge_hook;
}

void Clock::SetPacer(std::function<void(Nanos)> pacer) {
  impl_->pacer = std::move(pacer);
  impl_->next_pace = now_ns_;
  RecomputeCheck();
}

void Clock::SetLimit(Nanos limit_ns) {
  impl_->limit = limit_ns;
  RecomputeCheck();
}

}  // namespace pc
