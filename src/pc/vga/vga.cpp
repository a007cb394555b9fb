// The VGA card's register file, CPU memory path and display timing. The renderer is in
// render.cpp, the video BIOS in bios.cpp.
#include "pc/vga/vga.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pc/machine.h"

namespace pc::vga {

namespace {

// Keeps the VGA's registers and four memory planes, answers the CPU's port and block memory
// accesses, and drives the frame cycle. Writes to sequencer and graphics controller data also
// refresh decoded_, the addressing summary that the block transfers follow. ScheduleNext runs a
// self-renewing pair of clock events: at display end the picture is rendered and handed to the
// sink, and at retrace start the CRTC start address is latched for the following frame. Port and
// memory writes set dirty_, so that an unchanged picture can be handed over again without
// rendering.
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

// The CRTC and status ports answer at 3B4h/3B5h/3BAh or at 3D4h/3D5h/3DAh as misc output bit 0
// selects; false for a port of the other set, and the monochrome set maps onto the colour one.
bool DecodeAddressSet(std::uint8_t misc, std::uint16_t& port) {
  const bool colour = misc & 0x01;
  if (port == kCrtcIndexMono || port == kCrtcDataMono || port == kStatusMono) {
    if (colour) return false;
    // 3BAh + 20h = 3DAh, so the switches in In8 and Out8 need cases for the colour numbers alone.
    // The parameter is a reference, so the caller's own port variable changes.
    port += 0x20;
  } else if (port == kCrtcIndex || port == kCrtcData || port == kStatus) {
    if (!colour) return false;
  }
  // Ports outside both sets, such as the sequencer's, pass through unchanged whatever misc output
  // bit 0 says.
  return true;
}

// Input status 1 at character clock q.
std::uint8_t StatusAt(std::int64_t q) {
  const auto r = q % kCharsPerFrame;
  const auto line = r / kCharsPerLine, ch = r % kCharsPerLine;
  const bool retrace = line >= kRetraceStartLine && line < kRetraceEndLine;
  const bool enabled = line < kDisplayLines && ch < kDisplayChars;
  // Bit 0 means no picture is being sent, so it is set in horizontal and vertical blanking alike;
  // bit 3 is added during vertical retrace, which therefore reads 09h.
  return (retrace ? 0x08 : 0x00) | (enabled ? 0x00 : 0x01);
}

// The next character clock after q at which the status may change.
std::int64_t NextBoundary(std::int64_t q) {
  const auto base = q - q % kCharsPerFrame;
  const auto r = q % kCharsPerFrame;
  const auto line = r / kCharsPerLine, ch = r % kCharsPerLine;
  std::int64_t next;
  if (line < kDisplayLines) {
    // A displayed line has two boundaries: the end of its visible characters and the start of the
    // next line. Below the picture bit 0 stays set, so the later branches can jump over whole
    // groups of lines.
    next = ch < kDisplayChars ? line * kCharsPerLine + kDisplayChars : (line + 1) * kCharsPerLine;
  } else if (line < kRetraceStartLine) {
    next = kRetraceStartLine * kCharsPerLine;
  } else if (line < kRetraceEndLine) {
    next = kRetraceEndLine * kCharsPerLine;
  } else {
    // After retrace the next boundary is the first character of the following frame. Each branch
    // gives a result beyond q, which keeps the loop in NextStatusChange moving forward.
    next = kCharsPerFrame;
  }
  return base + next;
}

}  // namespace

Vga::Vga(Machine& machine, VgaConfig config) : machine_(machine), clock_(machine.clock()), planes_(4 * kPlaneSize, 0) {
  // The whole A0000h-BFFFFh range is mapped once; the part of it that responds is decided by the
  // window in decoded_, so a mode change needs no remapping.
  machine.bus().Claim(0x3B0, 0x3DF, this, Cost::kVgaPort, Cost::kVgaPort);
  machine.memory().Map(0xA0000, 0xBFFFF, this);
  auto& cpu = machine.cpu();
  // The interrupt handler captures this, as do the clock events, so the card must stay at one
  // address and outlive their use.
  cpu.SetVector(0x10, cpu.RegisterHandler(0xC000, [this](Registers& regs) { Int10(regs); }));
  SetMode(0x03);
  PowerOnScreen(config.dos_screen);
  // The first frame is displayed from t = 0.
  latched_start_ = static_cast<std::uint16_t>((crtc_[kCrtcStartAddressHigh] << 8) | crtc_[kCrtcStartAddressLow]);
  // This must follow the latch above, since the first display-end event renders from
  // latched_start_ before any retrace has set it.
  ScheduleNext(0);
  powered_on_ = true;
}

Vga::~Vga() = default;

void Vga::SetFrameSink(std::function<void(const Frame&)> sink) {
  sink_ = std::move(sink);
  // Forces a render at the next display end, so a new sink starts with a current picture even if
  // nothing has been written since the last one. An empty sink stops rendering, while the frame
  // count goes on.
  have_frame_ = false;
}

// ---- Timing ----------------------------------------------------------------------------------

std::uint8_t Vga::InputStatus(Nanos t) { return StatusAt(CharClockAt(t)); }

Nanos Vga::NextStatusChange(Nanos t, std::uint8_t mask) {
  mask &= 0x09;  // only the retrace and display-disabled bits move
  if (mask == 0) return kNever;
  auto q = CharClockAt(t);
  if (mask == 0x08) {
    // The retrace bit alone changes only at the pulse's two edges, so a retrace wait in the
    // middle of the display skips its scan lines in one step.
    const auto base = q - q % kCharsPerFrame, r = q % kCharsPerFrame;
    constexpr std::int64_t kStart = std::int64_t{kRetraceStartLine} * kCharsPerLine;
    constexpr std::int64_t kEnd = std::int64_t{kRetraceEndLine} * kCharsPerLine;
    return CharClockTime(base + (r < kStart ? kStart : r < kEnd ? kEnd : kCharsPerFrame + kStart));
  }
  const auto now = StatusAt(q) & mask;
  for (;;) {
    q = NextBoundary(q);
    if ((StatusAt(q) & mask) != now) return CharClockTime(q);
  }
}

Nanos Vga::LastStatusChange(Nanos t) {
  const auto q = CharClockAt(t);
  const auto base = q - q % kCharsPerFrame, r = q % kCharsPerFrame;
  const auto line = r / kCharsPerLine, ch = r % kCharsPerLine;
  std::int64_t start;
  if (line < kDisplayLines) {
    start = line * kCharsPerLine + (ch < kDisplayChars ? 0 : kDisplayChars);
  } else if (line < kRetraceStartLine) {
    start = std::int64_t{kDisplayLines - 1} * kCharsPerLine + kDisplayChars;  // blank since the last line's end
  } else if (line < kRetraceEndLine) {
    start = std::int64_t{kRetraceStartLine} * kCharsPerLine;
  } else {
    start = std::int64_t{kRetraceEndLine} * kCharsPerLine;
  }
  return CharClockTime(base + start);
}

// Each event books the next, so one is pending at a time. Times are worked out from the absolute
// frame number rather than added to the current time, so rounding does not build up over many
// frames.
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
  const auto start = static_cast<std::uint16_t>((crtc_[kCrtcStartAddressHigh] << 8) | crtc_[kCrtcStartAddressLow]);
  // The register write already set dirty_, but a display end between that write and this retrace
  // renders with the old start and clears the flag. Without setting it again here, the page flip
  // could stay invisible.
  if (start != latched_start_) dirty_ = true;
  latched_start_ = start;
}

void Vga::OnDisplayEnd() {
  ++frames_latched_;
  // Leaving early keeps dirty_ set, so changes made without a sink are not lost.
  if (!sink_) return;
  // The blink phases (cursor 8 frames, characters 16) change the text picture by themselves.
  const auto phase = FrameAt(clock_.Now()) / 8;
  if (dirty_ || !have_frame_ || (frame_.mode == "text" && phase != rendered_phase_)) {
    RenderInto(frame_);
    dirty_ = false;
    have_frame_ = true;
    rendered_phase_ = phase;
  } else {
    // Pixels and hash still hold; the latch time is the one field that moves on.
    frame_.time_ns = clock_.Now();
  }
  // The sink gets a reference to the buffer that later frames overwrite, so it must copy whatever
  // it wants to keep.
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
      // The component counter is shared with DAC writes. Writing an index to 3C7h or 3C8h resets
      // it, so a program that switches direction starts again at red.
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
      // Reading the status port makes the next write to 3C0h an index. Programs rely on this to
      // reach a known state before they touch the attribute controller.
      attr_data_next_ = false;
      return InputStatus(clock_.Now());
    default:
      return 0xFF;
  }
}

void Vga::Out8(std::uint16_t port, std::uint8_t value) {
  // Set before decoding, so even an ignored write costs a render; a needless render is harmless, a
  // missed one would show a stale picture.
  dirty_ = true;
  if (!DecodeAddressSet(misc_, port)) return;
  switch (port) {
    case kAttrIndex:
      // Index and data share port 3C0h and alternate. Data for an index above 14h is dropped but
      // still flips the state, so the sequence stays in step.
      if (attr_data_next_) {
        if ((attr_index_ & 0x1F) <= 0x14) attr_[attr_index_ & 0x1F] = value;
      } else {
        // Bit 5 is kept along with the register number because RenderInto blanks the screen while
        // it is clear.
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
      // Map mask and memory mode feed decoded_, so a write that skipped this would leave block
      // transfers using the old planes.
      Redecode();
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
      Redecode();
      break;
    case kCrtcIndex:
      crtc_index_ = value & 0x1F;
      break;
    case kCrtcData: {
      const auto i = crtc_index_ & 0x1F;
      if (i > 0x18) break;
      // Protect (11h bit 7) locks 00h-07h, except the line-compare bit 4 of 07h.
      if (Protected(crtc_[kCrtcVerticalRetraceEnd]) && i <= kCrtcOverflow) {
        // With 07h holding 1Fh, a protected write of 00h leaves 0Fh: bit 4 follows the new value
        // and the rest stays. Register 11h is outside the locked range, so protection can be
        // lifted again.
        if (i == kCrtcOverflow) crtc_[kCrtcOverflow] = (crtc_[kCrtcOverflow] & ~0x10) | (value & 0x10);
        break;
      }
      crtc_[i] = value;
      break;
    }
    default:  // 3C3h, 3CAh/3DAh feature control and the rest: no effect here
      break;
  }
}

Nanos Vga::LastChange(std::uint16_t port, Nanos t) const {
  if (DecodeAddressSet(misc_, port) && port == kStatus) return LastStatusChange(t);
  return -1;
}

Nanos Vga::NextChange(std::uint16_t port, std::uint8_t mask) const {
  if (DecodeAddressSet(misc_, port) && port == kStatus) return NextStatusChange(clock_.Now(), mask);
  if (port == kDacData) return clock_.Now();  // every read advances
  return kNever;
}

// ---- Memory ---------------------------------------------------------------------------------

void Vga::Redecode() {
  Decoded& d = decoded_;
  const std::uint8_t misc = gc_[kGcMiscellaneous], memory_mode = seq_[kSeqMemoryMode];
  static constexpr std::uint32_t kFirst[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
  static constexpr std::uint32_t kEnd[4] = {0xC0000, 0xB0000, 0xB8000, 0xC0000};
  // Memory map 3, as in a miscellaneous value of 0Eh, selects B8000h up to but not including
  // C0000h.
  d.window_first = kFirst[MemoryMap(misc)];
  d.window_end = kEnd[MemoryMap(misc)];
  d.chain4 = Chain4(memory_mode);
  d.graphics = GraphicsMode(misc);
  // Chain-4 is tested first and so overrides the odd/even bit, for reads as well as writes.
  d.write = d.chain4                     ? Decoded::Addressing::kChain4
            : OddEvenWrites(memory_mode) ? Decoded::Addressing::kOddEven
                                         : Decoded::Addressing::kPlanar;
  d.write_planes = MapMask(seq_[kSeqMapMask]);
  d.read = d.chain4                             ? Decoded::Addressing::kChain4
           : OddEvenReads(gc_[kGcGraphicsMode]) ? Decoded::Addressing::kOddEven
                                                : Decoded::Addressing::kPlanar;
  // Odd/even reads keep just bit 1 of the map select, naming the even plane of a pair: a select of
  // 3 gives 2.
  d.read_plane = d.read == Decoded::Addressing::kOddEven ? gc_[kGcReadMapSelect] & 2 : ReadMap(gc_[kGcReadMapSelect]);
}

namespace {

// Chain-4 addressing over whole fours: byte k of each four at offset `at` lands in plane k at
// that offset, which in 32-bit words is the low byte of word j of the plane taking byte k of
// word j of the source. Sixteen bytes at a time, so that the compiler keeps each plane's four
// words in one vector register.
constexpr std::size_t kChain4Step = 16;
static_assert(std::endian::native == std::endian::little, "the word forms take the low byte first");

void StoreChain4(std::uint8_t* const plane[4], std::uint8_t mask, std::uint32_t at, const std::uint8_t* src,
                 std::uint8_t fill) {
  std::uint32_t s[4];
  if (src) {
    std::memcpy(s, src, sizeof s);
  } else {
    std::fill_n(s, 4, fill * 0x01010101u);
  }
  for (int p = 0; p < 4; ++p) {
    if (!(mask & (1 << p))) continue;
    std::uint32_t w[4];
    std::memcpy(w, plane[p] + at, sizeof w);
    for (int j = 0; j < 4; ++j) w[j] = (w[j] & ~0xFFu) | ((s[j] >> (8 * p)) & 0xFFu);
    std::memcpy(plane[p] + at, w, sizeof w);
  }
}

void LoadChain4(const std::uint8_t* const plane[4], std::uint32_t at, std::uint8_t* dst) {
  std::uint32_t d[4] = {};
  for (int p = 0; p < 4; ++p) {
    std::uint32_t w[4];
    std::memcpy(w, plane[p] + at, sizeof w);
    for (int j = 0; j < 4; ++j) d[j] |= (w[j] & 0xFFu) << (8 * p);
  }
  std::memcpy(dst, d, sizeof d);
}

// Whether a chain-4 run at window offset a can take its next kChain4Step bytes in one go: a
// four's start, and the bytes inside the plane (offsets wrap at its end).
bool WholeFours(std::uint32_t a, std::size_t left) {
  return left >= kChain4Step && (a & 3) == 0 && (a & 0xFFFF) <= 0x10000 - kChain4Step;
}

}  // namespace

void Vga::StoreRun(std::uint32_t a, const std::uint8_t* src, std::uint8_t fill, std::size_t n) {
  if (n == 0) return;
  dirty_ = true;
  const std::uint8_t mask = decoded_.write_planes;
  if (decoded_.write == Decoded::Addressing::kChain4) {
    std::uint8_t* const plane[4] = {PlaneData(0), PlaneData(1), PlaneData(2), PlaneData(3)};
    for (std::size_t i = 0; i < n;) {
      if (WholeFours(a, n - i)) {
        StoreChain4(plane, mask, a & 0xFFFC, src ? src + i : nullptr, fill);
        i += kChain4Step;
        a += kChain4Step;
        continue;
      }
      const std::uint32_t p = a & 3;
      if (mask & (1u << p)) plane[p][a & 0xFFFC] = src ? src[i] : fill;
      ++i;
      ++a;
    }
  } else if (decoded_.write == Decoded::Addressing::kPlanar) {
    for (int p = 0; p < 4; ++p) {
      if (!(mask & (1 << p))) continue;
      std::uint8_t* plane = PlaneData(p);
      for (std::size_t done = 0; done < n;) {
        // Up to the end of the plane, where offsets wrap.
        const std::uint32_t at = (a + static_cast<std::uint32_t>(done)) & 0xFFFF;
        const std::size_t k = std::min<std::size_t>(n - done, kPlaneSize - at);
        if (src) {
          std::copy_n(src + done, k, plane + at);
        } else {
          std::fill_n(plane + at, k, fill);
        }
        done += k;
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i)
      StoreByte(decoded_.window_first + a + static_cast<std::uint32_t>(i), src ? src[i] : fill);
  }
}

void Vga::LoadRun(std::uint32_t a, std::uint8_t* dst, std::size_t n) const {
  if (decoded_.read == Decoded::Addressing::kChain4) {
    const std::uint8_t* const plane[4] = {Plane(0), Plane(1), Plane(2), Plane(3)};
    for (std::size_t i = 0; i < n;) {
      if (WholeFours(a, n - i)) {
        LoadChain4(plane, a & 0xFFFC, dst + i);
        i += kChain4Step;
        a += kChain4Step;
        continue;
      }
      dst[i++] = plane[a & 3][a & 0xFFFC];
      ++a;
    }
  } else if (decoded_.read == Decoded::Addressing::kPlanar) {
    const std::uint8_t* plane = Plane(decoded_.read_plane);
    for (std::size_t done = 0; done < n;) {
      const std::uint32_t at = (a + static_cast<std::uint32_t>(done)) & 0xFFFF;
      const std::size_t k = std::min<std::size_t>(n - done, kPlaneSize - at);
      std::copy_n(plane + at, k, dst + done);
      done += k;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = LoadByte(decoded_.window_first + a + static_cast<std::uint32_t>(i));
  }
}

void Vga::MemWriteCharged(std::uint32_t first, std::span<const std::uint16_t> offsets, const std::uint8_t* values) {
  if (decoded_.write == Decoded::Addressing::kChain4 && first >= decoded_.window_first &&
      first + 0xFFFF < decoded_.window_end) {
    // The usual case, mode 13h with the segment inside the window: StoreByte's chain-4 path.
    dirty_ = true;
    std::uint8_t* const plane[4] = {PlaneData(0), PlaneData(1), PlaneData(2), PlaneData(3)};
    const std::uint8_t mask = decoded_.write_planes;
    const std::uint32_t base = first - decoded_.window_first;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const std::uint32_t a = base + offsets[i];
      if (mask & (1u << (a & 3))) plane[a & 3][a & 0xFFFC] = values[i];
    }
    return;
  }
  for (std::size_t i = 0; i < offsets.size(); ++i) StoreByte(first + offsets[i], values[i]);
}

// Block operations go slice by slice: the bytes of a slice, then its charge. A slice wholly in
// the window goes in one run; one that crosses its edge byte by byte.
void Vga::MemReadBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const auto k = std::min(n - done, kBlockSlice);
    const std::uint32_t at = linear + static_cast<std::uint32_t>(done);
    // Tested afresh for each slice, so a long move changes to the bytewise path just where it
    // crosses the window edge. There, addresses wrap at 1 MB.
    if (at >= decoded_.window_first && at + k <= decoded_.window_end) {
      LoadRun(at - decoded_.window_first, dst + done, k);
    } else {
      for (std::size_t i = 0; i < k; ++i) dst[done + i] = LoadByte((at + static_cast<std::uint32_t>(i)) & 0xFFFFF);
    }
    clock_.Spend(Cost::kVgaReadBlockByte, k);
    done += k;
  }
}

void Vga::MemWriteBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const auto k = std::min(n - done, kBlockSlice);
    const std::uint32_t at = linear + static_cast<std::uint32_t>(done);
    if (at >= decoded_.window_first && at + k <= decoded_.window_end) {
      // The fill argument is ignored because src is not null.
      StoreRun(at - decoded_.window_first, src + done, 0, k);
    } else {
      for (std::size_t i = 0; i < k; ++i) StoreByte((at + static_cast<std::uint32_t>(i)) & 0xFFFFF, src[done + i]);
    }
    clock_.Spend(Cost::kVgaWriteBlockByte, k);
    done += k;
  }
}

void Vga::MemFill(std::uint32_t linear, std::uint8_t value, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const auto k = std::min(n - done, kBlockSlice);
    const std::uint32_t at = linear + static_cast<std::uint32_t>(done);
    if (at >= decoded_.window_first && at + k <= decoded_.window_end) {
      // The null source selects the fill path in StoreRun.
      StoreRun(at - decoded_.window_first, nullptr, value, k);
    } else {
      for (std::size_t i = 0; i < k; ++i) StoreByte((at + static_cast<std::uint32_t>(i)) & 0xFFFFF, value);
    }
    clock_.Spend(Cost::kVgaWriteBlockByte, k);
    done += k;
  }
}

}  // namespace pc::vga
