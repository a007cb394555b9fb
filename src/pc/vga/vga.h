// The VGA card: its registers, four 64 KiB planes, the DAC, the display timing and the video
// BIOS (int 10h), plus the renderer that turns register state and memory into pictures.
//
// Ports (3B4h/3B5h/3BAh answer when misc output bit 0 is 0, 3D4h/3D5h/3DAh when it is 1):
//   3C0h  attribute index/data (flip-flop, reset by reading 3DAh); 3C1h reads the data
//   3C2h  misc output (write); input status 0 (read)
//   3C4h/3C5h  sequencer index/data        3CEh/3CFh  graphics controller index/data
//   3C6h  PEL mask   3C7h DAC read index (read: DAC state)   3C8h DAC write index   3C9h DAC data
//   3CCh  misc output (read)               3D4h/3D5h  CRTC index/data
//   3DAh  input status 1: bit 3 vertical retrace, bit 0 display disabled
// Memory: A0000h-BFFFFh, decoded by graphics controller 06h into one of four windows.
//
// Display timing is fixed at the standard 25.175 MHz, 800 dots by 449 lines (70.086 Hz), which
// both mode 13h and text mode 3 share within a few parts per million. Line 0 is the first
// displayed line; lines 400-448 are blank, 412-413 the vertical retrace. The start address is
// latched at the start of the retrace and applies to the next frame. One frame is latched per
// refresh, when the beam has scanned the whole display (line 400), and handed to the frame sink.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/vga/frame.h"
#include "pc/vga/registers.h"

namespace pc {
class Machine;
}

namespace pc::vga {

// The DOS screen the program starts over: the prompt that ran it, and the cursor on the line
// below, where DOS leaves it after the command was entered.
inline constexpr const char* kDefaultDosScreen =
    "\n"
    "C:\\>cd \\KELVORAN\n"
    "\n"
    "C:\\KELVORAN>kelvoran\n";

struct VgaConfig {
  // Text on the power-on screen (light grey on black): lines separated by '\n', the cursor
  // where the text ends.
  std::string dos_screen = kDefaultDosScreen;
};

// Display timing, in character clocks of 8 dots at 25.175 MHz (1007 clocks take 320 us).
inline constexpr int kCharsPerLine = 100;
inline constexpr int kDisplayChars = 80;
inline constexpr int kLinesPerFrame = 449;
inline constexpr int kDisplayLines = 400;
inline constexpr int kRetraceStartLine = 412;
inline constexpr int kRetraceEndLine = 414;  // first line after the pulse
// Emulated time of character clock q (counted from t = 0): ceil(q * 320000 / 1007) ns.
constexpr Nanos CharClockTime(std::int64_t q) { return (q * 320000 + 1006) / 1007; }
// The character clock, and the frame, under way at time t.
constexpr std::int64_t CharClockAt(Nanos t) { return t * 1007 / 320000; }
inline constexpr std::int64_t kCharsPerFrame = std::int64_t{kCharsPerLine} * kLinesPerFrame;
constexpr std::int64_t FrameAt(Nanos t) { return CharClockAt(t) / kCharsPerFrame; }
constexpr Nanos FrameStartTime(std::int64_t frame) { return CharClockTime(frame * kCharsPerFrame); }

// 6-bit DAC component to 8 bits, the way a VGA's DAC spreads 0-63 over 0-255.
constexpr std::uint32_t Dac6To8(std::uint8_t v) { return (v << 2) | (v >> 4); }

// What the registers make of video memory, derived in one place (Vga::Redecode) after every
// write that changes it; the CPU's memory path and the renderer read it instead of the raw bits.
struct Decoded {
  enum class Addressing : std::uint8_t {
    kChain4,   // the low two address bits pick the plane, the rest the offset (in fours)
    kOddEven,  // even addresses to planes 0/2, odd to 1/3
    kPlanar,   // every plane at the address's offset
  };
  // The CPU window: linear addresses [window_first, window_end), plane offset 0 at window_first.
  std::uint32_t window_first = 0xA0000, window_end = 0xC0000;
  Addressing write = Addressing::kPlanar, read = Addressing::kPlanar;
  std::uint8_t write_planes = 0;  // the map mask
  int read_plane = 0;             // read map select (odd/even reads: its bit 1)
  bool graphics = false;          // graphics mode, else text
  bool chain4 = false;
};

class Vga final : public PortDevice, public MemoryDevice {
 public:
  static constexpr std::size_t kPlaneSize = 0x10000;

  explicit Vga(Machine& machine, VgaConfig config = {});
  ~Vga() override;
  Vga(const Vga&) = delete;
  Vga& operator=(const Vga&) = delete;

  // Every latched frame goes to the sink; without one, latching costs almost nothing.
  void SetFrameSink(std::function<void(const Frame&)> sink);
  // The picture the card shows at the current emulated time (no latch, no cost).
  Frame Render() const;
  void RenderInto(Frame& frame) const;

  // Input status 1 at time t, and the first time after t at which its bits in `mask` read
  // differently (kNever when the mask holds neither timed bit).
  static std::uint8_t InputStatus(Nanos t);
  static Nanos NextStatusChange(Nanos t, std::uint8_t mask = 0xFF);
  // The time at which input status 1 began to read as it reads at t.
  static Nanos LastStatusChange(Nanos t);

  // Video BIOS.
  void Int10(Registers& regs);
  void SetMode(std::uint8_t mode);

  // PortDevice.
  std::uint8_t In8(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;
  Nanos NextChange(std::uint16_t port, std::uint8_t mask) const override;
  Nanos LastChange(std::uint16_t port, Nanos t) const override;
  // MemoryDevice: A0000h-BFFFFh, charging the card's memory costs.
  // Single loads and stores, inline: the program's pixel reads and writes call them directly.
  std::uint8_t MemRead(std::uint32_t linear) override {
    const auto v = LoadByte(linear);
    clock_.Spend(Cost::kVgaReadByte);
    return v;
  }
  void MemWrite(std::uint32_t linear, std::uint8_t value) override {
    StoreByte(linear, value);
    clock_.Spend(Cost::kVgaWriteByte);
  }
  // The stores of MemWrite at first + offsets[i], in order, without their charges, for a caller
  // that has charged them already.
  void MemWriteCharged(std::uint32_t first, std::span<const std::uint16_t> offsets, const std::uint8_t* values);
  void MemReadBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n) override;
  void MemWriteBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n) override;
  void MemFill(std::uint32_t linear, std::uint8_t value, std::size_t n) override;

  // Inspection for tests and tools: no cost, no side effects.
  std::uint8_t Misc() const { return misc_; }
  std::uint8_t Seq(int index) const { return seq_[index & 7]; }
  std::uint8_t Crtc(int index) const { return crtc_[index & 0x1F]; }
  std::uint8_t Gc(int index) const { return gc_[index & 0x0F]; }
  std::uint8_t Attr(int index) const { return attr_[index & 0x1F]; }
  std::array<std::uint8_t, 3> DacEntry(int index) const { return dac_[index & 0xFF]; }
  std::uint8_t PelMask() const { return pel_mask_; }
  const std::uint8_t* Plane(int p) const { return planes_.data() + (p & 3) * kPlaneSize; }
  const Decoded& decoded() const { return decoded_; }
  // The start address the current frame is displayed from.
  std::uint16_t LatchedStart() const { return latched_start_; }
  std::int64_t FramesLatched() const { return frames_latched_; }

 private:
  // Derives decoded_ from the registers; called after every write that can change it.
  void Redecode();
  // CPU address decoding: the window offset of a linear address, or false outside the window.
  bool InWindow(std::uint32_t linear, std::uint32_t& offset) const {
    offset = linear - decoded_.window_first;
    return linear >= decoded_.window_first && linear < decoded_.window_end;
  }
  void StoreByte(std::uint32_t linear, std::uint8_t value) {
    std::uint32_t a;
    if (!InWindow(linear, a)) return;
    dirty_ = true;
    switch (decoded_.write) {
      case Decoded::Addressing::kChain4:
        if (decoded_.write_planes & (1u << (a & 3))) PlaneData(a & 3)[a & 0xFFFC] = value;
        return;
      case Decoded::Addressing::kOddEven: {
        const std::uint8_t planes = ((a & 1) ? 0x0A : 0x05) & decoded_.write_planes;
        for (int p = 0; p < 4; ++p) {
          if (planes & (1 << p)) PlaneData(p)[a & 0xFFFE] = value;
        }
        return;
      }
      default:
        for (int p = 0; p < 4; ++p) {
          if (decoded_.write_planes & (1 << p)) PlaneData(p)[a & 0xFFFF] = value;
        }
        return;
    }
  }
  std::uint8_t LoadByte(std::uint32_t linear) const {
    std::uint32_t a;
    if (!InWindow(linear, a)) return 0xFF;
    switch (decoded_.read) {
      case Decoded::Addressing::kChain4:
        return Plane(a & 3)[a & 0xFFFC];
      case Decoded::Addressing::kOddEven:
        return Plane(decoded_.read_plane | (a & 1))[a & 0xFFFE];
      default:
        return Plane(decoded_.read_plane)[a & 0xFFFF];
    }
  }
  // A run of n bytes from `linear` that lies wholly in the window, in one go.
  void StoreRun(std::uint32_t offset, const std::uint8_t* src, std::uint8_t fill, std::size_t n);
  void LoadRun(std::uint32_t offset, std::uint8_t* dst, std::size_t n) const;
  std::uint8_t* PlaneData(int p) { return planes_.data() + (p & 3) * kPlaneSize; }

  void OnRetraceStart();
  void OnDisplayEnd();
  void ScheduleNext(std::int64_t frame);

  void RenderText(Frame& frame, std::int64_t frame_no) const;
  void RenderGraphics(Frame& frame) const;
  std::uint32_t DacRgb(std::uint8_t index) const;

  // BIOS helpers. The BIOS charges its work as time spent, except while the card powers on.
  void Charge(Cost cost, std::uint64_t count = 1) {
    if (powered_on_) clock_.Spend(cost, count);
  }
  void LoadRegisters(std::uint8_t mode);
  void LoadDefaultDac(std::uint8_t mode);
  void LoadFont(const std::uint8_t* glyphs, int count, int first, int block, int height);
  void SetCursorShape(std::uint8_t start, std::uint8_t end);
  void SetCursorPos(int page, int row, int column);
  void ScrollWindow(int lines, bool up, std::uint8_t attr, int top, int left, int bottom, int right);
  void Teletype(std::uint8_t ch);
  void WriteCell(int page, int row, int column, std::uint8_t ch, std::uint8_t attr, bool keep_attr);
  std::uint16_t CellAddress(int page, int row, int column) const;
  void PowerOnScreen(const std::string& text);
  int CursorColumn(int page) const;
  int CursorRow(int page) const;
  // The int 10h services (bios.cpp).
  void SetModeService(Registers& r);
  void SetCursorTypeService(Registers& r);
  void SetCursorPosService(Registers& r);
  void ReadCursorService(Registers& r);
  void SelectPageService(Registers& r);
  void ScrollService(Registers& r);
  void ReadCellService(Registers& r);
  void WriteCellsService(Registers& r);
  void TeletypeService(Registers& r);
  void VideoStateService(Registers& r);
  void PaletteService(Registers& r);
  void FontService(Registers& r);
  void EgaInfoService(Registers& r);
  void DisplayCombinationService(Registers& r);

  Machine& machine_;
  Clock& clock_;

  std::uint8_t misc_ = 0;
  std::uint8_t seq_index_ = 0;
  std::array<std::uint8_t, 8> seq_{};
  std::uint8_t gc_index_ = 0;
  std::array<std::uint8_t, 16> gc_{};
  std::uint8_t crtc_index_ = 0;
  std::array<std::uint8_t, 32> crtc_{};
  std::uint8_t attr_index_ = 0;  // bits 0-4 index, bit 5 palette address source
  bool attr_data_next_ = false;  // flip-flop: the next 3C0h write is data
  std::array<std::uint8_t, 32> attr_{};
  std::array<std::array<std::uint8_t, 3>, 256> dac_{};
  std::uint8_t pel_mask_ = 0xFF;
  std::uint8_t dac_write_index_ = 0;
  std::uint8_t dac_read_index_ = 0;
  int dac_component_ = 0;     // 0-2 within the current entry
  bool dac_reading_ = false;  // last index written was 3C7h
  std::array<std::uint8_t, 3> dac_pending_{};
  std::vector<std::uint8_t> planes_;  // four planes, plane-major

  std::uint16_t latched_start_ = 0;
  std::int64_t frames_latched_ = 0;
  std::function<void(const Frame&)> sink_;
  Frame frame_;  // reused between latches
  // Anything that can change the picture sets dirty_; an unchanged frame is handed on again
  // without rendering (text mode also re-renders when the blink phase moves).
  bool dirty_ = true;
  bool have_frame_ = false;
  std::int64_t rendered_phase_ = -1;
  Decoded decoded_;
  std::uint8_t mode_ = 3;
  bool powered_on_ = false;
};

}  // namespace pc::vga
