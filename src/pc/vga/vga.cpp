// The VGA card's register file, CPU memory path and display timing. The renderer is in
// render.cpp, the video BIOS in bios.cpp.
#include "pc/vga/vga.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc::vga {

namespace {

constexpr std::uint16_t kCrtcIndexMono = 0x3B4, kCrtcDataMono = 0x3B5, kStatusMono = 0x3BA;
constexpr std::uint16_t kAttrIndex = 0x3C0, kAttrRead = 0x3C1, kMiscWrite = 0x3C2;
constexpr std::uint16_t kSeqIndex = 0x3C4, kSeqData = 0x3C5, kPelMask = 0x3C6;
constexpr std::uint16_t kDacReadIndex = 0x3C7, kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
constexpr std::uint16_t kFeatureRead = 0x3CA, kMiscRead = 0x3CC;
constexpr std::uint16_t kGcIndex = 0x3CE, kGcData = 0x3CF;
constexpr std::uint16_t kCrtcIndex = 0x3D4, kCrtcData = 0x3D5, kStatus = 0x3DA;

// Block operations charge and write in slices, so that a frame latched or an interrupt taken
// in the middle of a long move sees it partly done, as on the real bus.
constexpr std::size_t kBlockSlice = 256;

// Runs op(linear address, byte index) over the n bytes from `linear`, slice by slice, charging
// `cost` per byte after each slice.
template <typename Op>
void InSlices(Clock& clock, Cost cost, std::uint32_t linear, std::size_t n, Op op) {
  for (std::size_t done = 0; done < n;) {
    const auto k = std::min(n - done, kBlockSlice);
    for (std::size_t i = done; i < done + k; ++i) op((linear + i) & 0xFFFFF, i);
    clock.Spend(cost, k);
    done += k;
  }
}

// The CRTC and status ports answer at 3B4h/3B5h/3BAh or at 3D4h/3D5h/3DAh as misc output bit 0
// selects; false for a port of the other set, and the monochrome set maps onto the colour one.
bool DecodeAddressSet(std::uint8_t misc, std::uint16_t& port) {
  const bool colour = misc & 0x01;
  if (port == kCrtcIndexMono || port == kCrtcDataMono || port == kStatusMono) {
    if (colour) return false;
    port += 0x20;
  } else if (port == kCrtcIndex || port == kCrtcData || port == kStatus) {
    if (!colour) return false;
  }
  return true;
}

// Input status 1 at character clock q.
std::uint8_t StatusAt(std::int64_t q) {
  const auto r = q % kCharsPerFrame;
  const auto line = r / kCharsPerLine, ch = r % kCharsPerLine;
  const bool retrace = line >= kRetraceStartLine && line < kRetraceEndLine;
  const bool enabled = line < kDisplayLines && ch < kDisplayChars;
  return (retrace ? 0x08 : 0x00) | (enabled ? 0x00 : 0x01);
}

// The next character clock after q at which the status may change.
std::int64_t NextBoundary(std::int64_t q) {
  const auto base = q - q % kCharsPerFrame;
  const auto r = q % kCharsPerFrame;
  const auto line = r / kCharsPerLine, ch = r % kCharsPerLine;
  std::int64_t next;
  if (line < kDisplayLines) {
    next = ch < kDisplayChars ? line * kCharsPerLine + kDisplayChars : (line + 1) * kCharsPerLine;
  } else if (line < kRetraceStartLine) {
    next = kRetraceStartLine * kCharsPerLine;
  } else if (line < kRetraceEndLine) {
    next = kRetraceEndLine * kCharsPerLine;
  } else {
    next = kCharsPerFrame;
  }
  return base + next;
}

}  // namespace

Vga::Vga(Machine& machine, VgaConfig config) : machine_(machine), clock_(machine.clock()), planes_(4 * kPlaneSize, 0) {
  machine.bus().Claim(0x3B0, 0x3DF, this, Cost::kVgaPort, Cost::kVgaPort);
  machine.memory().Map(0xA0000, 0xBFFFF, this);
  auto& cpu = machine.cpu();
  cpu.SetVector(0x10, cpu.RegisterHandler(0xC000, [this](Registers& regs) { Int10(regs); }));
  SetMode(0x03);
  PowerOnScreen(config.dos_screen);
  // The first frame is displayed from t = 0.
  latched_start_ = static_cast<std::uint16_t>((crtc_[0x0C] << 8) | crtc_[0x0D]);
  ScheduleNext(0);
  powered_on_ = true;
}

Vga::~Vga() = default;

void Vga::SetFrameSink(std::function<void(const Frame&)> sink) {
  sink_ = std::move(sink);
  have_frame_ = false;
}

// ---- Timing ----------------------------------------------------------------------------------

std::uint8_t Vga::InputStatus(Nanos t) { return StatusAt(CharClockAt(t)); }

Nanos Vga::NextStatusChange(Nanos t) {
  auto q = CharClockAt(t);
  const auto now = StatusAt(q);
  for (;;) {
    q = NextBoundary(q);
    if (StatusAt(q) != now) return CharClockTime(q);
  }
}

void Vga::ScheduleNext(std::int64_t frame) {
  const auto q = frame * kCharsPerFrame;
  clock_.Schedule(CharClockTime(q + std::int64_t{kDisplayLines} * kCharsPerLine), [this, frame] {
    OnDisplayEnd();
    const auto q = frame * kCharsPerFrame;
    clock_.Schedule(CharClockTime(q + std::int64_t{kRetraceStartLine} * kCharsPerLine), [this, frame] {
      OnRetraceStart();
      ScheduleNext(frame + 1);
    });
  });
}

void Vga::OnRetraceStart() {
  const auto start = static_cast<std::uint16_t>((crtc_[0x0C] << 8) | crtc_[0x0D]);
  if (start != latched_start_) dirty_ = true;
  latched_start_ = start;
}

void Vga::OnDisplayEnd() {
  ++frames_latched_;
  if (!sink_) return;
  // The blink phases (cursor 8 frames, characters 16) change the text picture by themselves.
  const auto phase = FrameAt(clock_.Now()) / 8;
  if (dirty_ || !have_frame_ || (frame_.mode == "text" && phase != rendered_phase_)) {
    RenderInto(frame_);
    dirty_ = false;
    have_frame_ = true;
    rendered_phase_ = phase;
  } else {
    frame_.time_ns = clock_.Now();
  }
  sink_(frame_);
}

// ---- Ports -----------------------------------------------------------------------------------

std::uint8_t Vga::In8(std::uint16_t port) {
  if (!DecodeAddressSet(misc_, port)) return 0xFF;
  switch (port) {
    case kAttrIndex:
      return attr_index_;
    case kAttrRead:
      return attr_[attr_index_ & 0x1F];
    case kMiscWrite:  // input status 0: no switch sense, no interrupt pending
      return 0x00;
    case kSeqIndex:
      return seq_index_;
    case kSeqData:
      return seq_[seq_index_ & 7];
    case kPelMask:
      return pel_mask_;
    case kDacReadIndex:
      return dac_reading_ ? 0x03 : 0x00;
    case kDacWriteIndex:
      return dac_write_index_;
    case kDacData: {
      const auto v = dac_[dac_read_index_][dac_component_];
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    case kFeatureRead:
      return 0x00;
    case kMiscRead:
      return misc_;
    case kGcIndex:
      return gc_index_;
    case kGcData:
      return gc_[gc_index_ & 0x0F];
    case kCrtcIndex:
      return crtc_index_;
    case kCrtcData:
      return crtc_[crtc_index_ & 0x1F];
    case kStatus:
      attr_data_next_ = false;
      return InputStatus(clock_.Now());
    default:
      return 0xFF;
  }
}

void Vga::Out8(std::uint16_t port, std::uint8_t value) {
  dirty_ = true;
  if (!DecodeAddressSet(misc_, port)) return;
  switch (port) {
    case kAttrIndex:
      if (attr_data_next_) {
        if ((attr_index_ & 0x1F) <= 0x14) attr_[attr_index_ & 0x1F] = value;
      } else {
        attr_index_ = value & 0x3F;
      }
      attr_data_next_ = !attr_data_next_;
      break;
    case kMiscWrite:
      misc_ = value;
      break;
    case kSeqIndex:
      seq_index_ = value & 0x07;
      break;
    case kSeqData:
      if (seq_index_ <= 4) seq_[seq_index_] = value;
      break;
    case kPelMask:
      pel_mask_ = value;
      break;
    case kDacReadIndex:
      dac_read_index_ = value;
      dac_component_ = 0;
      dac_reading_ = true;
      break;
    case kDacWriteIndex:
      dac_write_index_ = value;
      dac_component_ = 0;
      dac_reading_ = false;
      break;
    case kDacData:
      // The three components are collected and stored together, 6 bits each.
      dac_pending_[dac_component_] = value & 0x3F;
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        dac_[dac_write_index_] = dac_pending_;
        ++dac_write_index_;
      }
      break;
    case kGcIndex:
      gc_index_ = value & 0x0F;
      break;
    case kGcData:
      if (gc_index_ <= 8) gc_[gc_index_] = value;
      break;
    case kCrtcIndex:
      crtc_index_ = value & 0x1F;
      break;
    case kCrtcData: {
      const auto i = crtc_index_ & 0x1F;
      if (i > 0x18) break;
      // Protect (11h bit 7) locks 00h-07h, except the line-compare bit 4 of 07h.
      if ((crtc_[0x11] & 0x80) && i <= 0x07) {
        if (i == 0x07) crtc_[7] = (crtc_[7] & ~0x10) | (value & 0x10);
        break;
      }
      crtc_[i] = value;
      break;
    }
    default:  // 3C3h, 3CAh/3DAh feature control and the rest: no effect here
      break;
  }
}

Nanos Vga::NextChange(std::uint16_t port) const {
  if (DecodeAddressSet(misc_, port) && port == kStatus) return NextStatusChange(clock_.Now());
  if (port == kDacData) return clock_.Now();  // every read advances
  return kNever;
}

// ---- Memory ----------------------------------------------------------------------------------

bool Vga::Decode(std::uint32_t linear, std::uint32_t& offset) const {
  switch ((gc_[6] >> 2) & 3) {
    case 0:
      offset = linear - 0xA0000;
      break;
    case 1:
      if (linear >= 0xB0000) return false;
      offset = linear - 0xA0000;
      break;
    case 2:
      if (linear < 0xB0000 || linear >= 0xB8000) return false;
      offset = linear - 0xB0000;
      break;
    default:
      if (linear < 0xB8000) return false;
      offset = linear - 0xB8000;
      break;
  }
  return true;
}

void Vga::StoreByte(std::uint32_t linear, std::uint8_t value) {
  std::uint32_t a;
  if (!Decode(linear, a)) return;
  dirty_ = true;
  const std::uint8_t map_mask = seq_[2] & 0x0F;
  std::uint8_t planes;
  std::uint32_t offset;
  if (seq_[4] & 0x08) {  // chain-4: the low two address bits pick the plane
    planes = static_cast<std::uint8_t>(1u << (a & 3)) & map_mask;
    offset = a & ~3u;
  } else if (!(seq_[4] & 0x04)) {  // odd/even: even bytes to planes 0/2, odd to 1/3
    planes = ((a & 1) ? 0x0A : 0x05) & map_mask;
    offset = a & ~1u;
  } else {
    planes = map_mask;
    offset = a;
  }
  offset &= 0xFFFF;
  for (int p = 0; p < 4; ++p) {
    if (planes & (1 << p)) PlaneData(p)[offset] = value;
  }
}

std::uint8_t Vga::LoadByte(std::uint32_t linear) const {
  std::uint32_t a;
  if (!Decode(linear, a)) return 0xFF;
  if (seq_[4] & 0x08) return Plane(a & 3)[a & 0xFFFC];
  if (gc_[5] & 0x10) return Plane((gc_[4] & 2) | (a & 1))[a & 0xFFFE];
  return Plane(gc_[4] & 3)[a & 0xFFFF];
}

std::uint8_t Vga::MemRead(std::uint32_t linear) {
  const auto v = LoadByte(linear);
  clock_.Spend(Cost::kVgaReadByte);
  return v;
}

void Vga::MemWrite(std::uint32_t linear, std::uint8_t value) {
  StoreByte(linear, value);
  clock_.Spend(Cost::kVgaWriteByte);
}

void Vga::MemReadBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n) {
  InSlices(clock_, Cost::kVgaReadBlockByte, linear, n, [&](std::uint32_t a, std::size_t i) { dst[i] = LoadByte(a); });
}

void Vga::MemWriteBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n) {
  InSlices(clock_, Cost::kVgaWriteBlockByte, linear, n, [&](std::uint32_t a, std::size_t i) { StoreByte(a, src[i]); });
}

void Vga::MemFill(std::uint32_t linear, std::uint8_t value, std::size_t n) {
  InSlices(clock_, Cost::kVgaWriteBlockByte, linear, n, [&](std::uint32_t a, std::size_t) { StoreByte(a, value); });
}

}  // namespace pc::vga
