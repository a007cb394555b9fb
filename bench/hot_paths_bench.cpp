// The hot paths, each on the show's own data where it has some: the VGA renderer in every mode
// the show uses, CMP decoding, the FLI frame step, the retrace wait, the program's pixel loops,
// small text and screen moves through the card, the sound chip's mixing per voice, and the
// window's scaling of a whole new picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "banks/fli.h"
#include "core/datastream.h"
#include "core/random.h"
#include "driver/program.h"
#include "formats/blocks.h"
#include "formats/module.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "gfx/unchained.h"
#include "host/sdl/window_sdl.h"
#include "music/awe.h"
#include "music/sequencer.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"
#include "pc/vga/vga.h"
#include "rtl/rtl.h"
#include "scenes/block_pixel_mode.h"
#include "xms/xms.h"

namespace {

std::vector<std::uint8_t> DataBlock(int block) {
  std::ifstream in(std::string(KV_BENCH_DATA_DIR) + "/kelvoran.dat", std::ios::binary);
  if (!in) throw std::runtime_error("no data file in " KV_BENCH_DATA_DIR " (build kelvoran-data)");
  std::vector<std::uint8_t> bytes(formats::BlockSize(block));
  in.seekg(formats::BlockOffset(block));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("the data file is short");
  return bytes;
}

pc::MachineConfig Config() {
  pc::MachineConfig c;
  c.data_dir = KV_BENCH_DATA_DIR;
  return c;
}

// An emulated PC with its VGA card (and a sound card when asked), bound to the runtime, with the
// program's state reset and its three screens allocated.
struct Rig {
  pc::Machine machine{Config()};
  pc::vga::Vga vga{machine};
  std::unique_ptr<pc::emu8000::Emu8000> chip;
  explicit Rig(bool with_chip = false) {
    if (with_chip) chip = std::make_unique<pc::emu8000::Emu8000>(machine);
    rtl::Bind(&machine);
    ResetProgramState();
    InitVirtualScreens();
  }
  ~Rig() { rtl::Bind(nullptr); }
  void SetMode(std::uint8_t mode) {
    pc::Registers r;
    r.ax = mode;
    rtl::Intr(0x10, r);
  }
  // A picture of the show decoded into `screen`.
  void Picture(int block, std::uint16_t screen) {
    const auto bytes = DataBlock(block);
    std::memcpy(rtl::RamPtr(Screen3), bytes.data(), bytes.size());
    DecodeCmp(screen, static_cast<std::uint32_t>(bytes.size()), true);
  }
};

// ---- The renderer --------------------------------------------------------------------------

// Renders the card's current picture once per iteration.
void RenderFrames(benchmark::State& state, const pc::vga::Vga& vga) {
  pc::vga::Frame frame;
  for (auto _ : state) {
    vga.RenderInto(frame);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderMode13h(benchmark::State& state) {
  Rig rig;
  rig.SetMode(0x13);
  rig.Picture(formats::kBlockFirstPicture, kFrameBuffer);
  RenderFrames(state, rig.vga);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderMode13h);

void BM_RenderUnchained(benchmark::State& state) {
  Rig rig;
  LogicalWidth = 80;
  InitUnchained();
  for (std::uint16_t y = 0; y < 400; ++y) {
    for (std::uint16_t x = 0; x < 640; x += 3) PutPixelUnchained(x, y, static_cast<std::uint8_t>(x ^ y));
  }
  SetStartAddress(7, 33);
  RenderFrames(state, rig.vga);
}
BENCHMARK(BM_RenderUnchained);

void BM_RenderBlockPixels(benchmark::State& state) {
  Rig rig;
  rig.SetMode(0x13);
  SetUpBlockPixelMode(true);
  for (std::uint16_t i = 0; i < kBlockColumns * kBlockRows; ++i)
    rtl::SetMem(kFrameBuffer, i, static_cast<std::uint8_t>(i * 7));
  for (int i = 0; i < 256; ++i) SetDacColor(static_cast<std::uint8_t>(i), i & 63, (i >> 1) & 63, (i >> 2) & 63);
  RenderFrames(state, rig.vga);
}
BENCHMARK(BM_RenderBlockPixels);

void BM_RenderText(benchmark::State& state) {
  Rig rig;
  rig.SetMode(0x03);
  for (int row = 1; row <= 25; ++row) {
    rtl::GotoXY(1, row);
    rtl::TextColor(static_cast<std::uint8_t>(row & 15));
    rtl::Write("The quick brown fox jumps over the lazy dog, 0123456789 times over");
  }
  RenderFrames(state, rig.vga);
}
BENCHMARK(BM_RenderText);

// ---- DecodeCmp -----------------------------------------------------------------------------

// Picture 1 (compressed, block 5) and picture 3 (raw, block 7), into a virtual screen and onto
// the frame buffer through the card.
void BM_DecodeCmp(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  const bool to_card = state.range(1) != 0;
  Rig rig;
  rig.SetMode(0x13);
  const auto bytes = DataBlock(block);
  const std::uint16_t screen = to_card ? kFrameBuffer : Screen1;
  for (auto _ : state) {
    std::memcpy(rtl::RamPtr(Screen3), bytes.data(), bytes.size());
    DecodeCmp(screen, static_cast<std::uint32_t>(bytes.size()), false);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeCmp)
    ->ArgsProduct({{formats::kBlockFirstPicture, formats::kBlockFirstPicture + 2}, {0, 1}})
    ->ArgNames({"block", "to_card"});

// ---- The FLI frame step --------------------------------------------------------------------

// The title animation (block 50), loaded once, stepped frame after frame onto the screen.
void BM_FliFrameStep(benchmark::State& state) {
  constexpr int kBlock = 50;
  Rig rig;
  rig.SetMode(0x13);
  if (!XmsDetect()) {
    state.SkipWithError("no XMS driver");
    return;
  }
  const auto bytes = DataBlock(kBlock);
  const std::uint32_t size = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
  OpenDataFile();
  pc::Registers r;  // seek to the block
  r.ax = 0x4200;
  r.bx = static_cast<std::uint16_t>(DataFile.handle);
  r.cx = static_cast<std::uint16_t>(formats::BlockOffset(kBlock) >> 16);
  r.dx = static_cast<std::uint16_t>(formats::BlockOffset(kBlock) & 0xFFFF);
  rtl::Intr(0x21, r);
  DataFile.position = formats::BlockOffset(kBlock);
  FliLoad(size);
  for (auto _ : state) FliNextFrame();
  state.counters["frames"] = static_cast<double>(FliFrameCount);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  FliFree();
  CloseDataFile();
}
BENCHMARK(BM_FliFrameStep);

// ---- The program's memory paths and the retrace wait ---------------------------------------

// Mode 13h's retrace wait (the start of each pulse, then its end), with a pacer set as the host
// sets one; one iteration is one frame of emulated time.
void BM_RetraceWait(benchmark::State& state) {
  Rig rig;
  rig.SetMode(0x13);
  rig.machine.clock().SetPacer([](pc::Nanos) {});
  for (auto _ : state) {
    WaitRetrace(1);
    rtl::PollPort(0x3DA, 0x08, 0x00);
  }
  state.counters["waits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RetraceWait);

// The noise loops of the scenes: a random pixel read and written, 64000 a iteration, on a
// virtual screen (conventional memory) or on the frame buffer (through the card).
void BM_RandomPixels(benchmark::State& state) {
  Rig rig;
  rig.SetMode(0x13);
  const std::uint16_t screen = state.range(0) ? kFrameBuffer : Screen1;
  for (auto _ : state) {
    for (std::uint32_t n = 0; n < kScreenBytes; ++n) {
      const std::uint16_t p = PixelOffset(Random(kScreenWidth), Random(kScreenHeight));
      SetPixel(screen, p, static_cast<std::uint8_t>(GetPixel(screen, p) + 1));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kScreenBytes);
}
BENCHMARK(BM_RandomPixels)->Arg(0)->Arg(1)->ArgName("to_card");

// A line of 40 small-font characters drawn onto the frame buffer over Screen1, as the letters
// scene draws its lines.
void BM_DrawSmallText(benchmark::State& state) {
  Rig rig;
  rig.SetMode(0x13);
  for (std::size_t i = 0; i < sizeof SmallFont; ++i) SmallFont[i] = static_cast<std::uint8_t>(i % 3 ? 0 : 200 + i % 50);
  for (auto _ : state) DrawSmallText(kFrameBuffer, 3, 96, "THE QUICK BROWN FOX JUMPS OVER 0123456789");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 40 * kSmallGlyphBytes);
}
BENCHMARK(BM_DrawSmallText);

// A whole screen moved between a virtual screen and the frame buffer in mode 13h (chain-4), in
// both directions.
void BM_ScreenToCard(benchmark::State& state) {
  Rig rig;
  rig.SetMode(0x13);
  rig.Picture(formats::kBlockFirstPicture, Screen1);
  const bool to_card = state.range(0) != 0;
  for (auto _ : state) {
    if (to_card) {
      CopyScreen(Screen1, kFrameBuffer);
    } else {
      CopyScreen(kFrameBuffer, Screen2);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kScreenBytes);
}
BENCHMARK(BM_ScreenToCard)->Arg(1)->Arg(0)->ArgName("to_card");

// ---- The sound chip ------------------------------------------------------------------------

// `voices` looped notes of a 1000-word sine, mixed for one second of audio per iteration; the
// rate counter is voice-seconds mixed per second of host time.
void BM_Emu8000Mix(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Rig rig(true);
  if (AweDetect(pc::emu8000::kDefaultBasePort + 0x400) == 0 || AweInit() == 0) {
    state.SkipWithError("the chip did not come up");
    return;
  }
  AweOpenDram(0);
  AweWriteDword(awe::kSmalw, SampleMemoryBase);
  rtl::OutPortW(AwePointerPort, awe::PointerValue(awe::kSmld));
  for (int i = 0; i < 1100; ++i) {
    rtl::OutPortW(static_cast<std::uint16_t>(AweBasePort + 0x400),
                  static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(i * 2 * M_PI / 100))));
  }
  AweCloseDram();
  for (int v = 0; v < voices; ++v) {
    AweNoteOn(static_cast<std::uint16_t>(v), 0, kNotePan, kNoteReverbSend, kNoteChorusSend,
              formats::module::PitchForNote(v % 36), kNotePitch, SampleMemoryBase, SampleMemoryBase + 96,
              SampleMemoryBase + 1096);
  }
  std::vector<std::int16_t> sink;
  rig.chip->SetAudioSink([&sink](const std::int16_t* s, std::size_t n) { sink.assign(s, s + 2 * n); });
  pc::Nanos t = rig.machine.clock().Now();
  for (auto _ : state) {
    t += 1'000'000'000;
    rig.chip->Flush(t);
    benchmark::DoNotOptimize(sink.data());
  }
  state.counters["voice_s/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * voices, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  rig.chip->SetAudioSink(nullptr);
}
BENCHMARK(BM_Emu8000Mix)->Arg(0)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

// ---- The window ----------------------------------------------------------------------------

// A 320 x 200 picture every pixel of which changed (a palette fade), scaled to the window's
// default size and to a 1080-line screen.
void BM_SharpScaleWholePicture(benchmark::State& state) {
  const int out_w = static_cast<int>(state.range(0)), out_h = static_cast<int>(state.range(1));
  constexpr int kW = 320, kH = 200;
  std::vector<std::uint32_t> picture(kW * kH);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(out_w) * out_h);
  host::SharpScaler scaler;
  for (auto _ : state) {
    scaler.Scale(picture.data(), kW, kH, out_w, out_h, out.data(), out_w);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pictures/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SharpScaleWholePicture)->Args({960, 720})->Args({1440, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
