// The show played several times in one process, unpaced: every run must give the same frames,
// audio, scene timing, exit code and final memory, leak nothing and leave the heap and the open
// files as it found them.
//
// KV_LONG_RUNS (default 3) sets the number of runs; KV_LONG_RUN_SECONDS (default 60) stops each
// run at that emulated time, and 0 plays the whole show to its end. scripts/long_run.sh plays the
// whole show ten times.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KV_HAVE_ASAN 1
// From the sanitizer's allocator interface (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "host/run/frontend.h"
#include "host/run/options.h"
#include "host/run/run.h"
#include "logs.h"
#include "pc/memory.h"
#include "pc/vga/vga.h"
#include "rtl/rtl.h"

namespace {

constexpr std::uint64_t kFnvBasis = 14695981039346656037ull;

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 1099511628211ull;
  }
  return h;
}

class HashingFrontEnd : public host::FrontEnd {
 public:
  void OnFrame(const pc::vga::Frame& frame) override {
    ++frames;
    frame_digest = Mix(Mix(frame_digest, frame.hash), static_cast<std::uint64_t>(frame.time_ns));
  }
  void OnAudio(const std::int16_t* stereo, std::size_t count) override {
    audio_frames += count;
    for (std::size_t i = 0; i < 2 * count; ++i) audio_digest = Mix(audio_digest, static_cast<std::uint16_t>(stereo[i]));
  }

  std::uint64_t frames = 0, frame_digest = kFnvBasis, audio_frames = 0, audio_digest = kFnvBasis;
};

struct RunPrint {
  int code = -1;
  std::uint64_t frames = 0, frame_digest = 0, audio_frames = 0, audio_digest = 0, memory_digest = 0;
  std::string scene_log;

  bool operator==(const RunPrint&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RunPrint& p) {
  return os << "exit " << p.code << ", " << p.frames << " frames #" << std::hex << p.frame_digest << ", " << std::dec
            << p.audio_frames << " audio frames #" << std::hex << p.audio_digest << ", memory #" << p.memory_digest
            << std::dec << ", scenes:\n"
            << p.scene_log;
}

RunPrint PlayOnce(const host::Options& options) {
  RunPrint print;
  rig::LogOutput scenes(nullptr, &print.scene_log);
  host::Output* outputs[] = {&scenes};
  HashingFrontEnd frontend;
  {
    host::Pc pc(options);
    print.code = host::RunProgram(pc, options, frontend, outputs);
    // Conventional memory, then the card's planes and DAC, read without touching the bus.
    pc::Memory& memory = pc.machine().memory();
    std::uint64_t h = kFnvBasis;
    const auto add = [&h](std::uint8_t v) {
      h ^= v;
      h *= 1099511628211ull;
    };
    for (std::uint32_t a = 0; a < pc::Memory::kConventionalEnd; ++a) add(memory.Read8(a));
    for (int p = 0; p < 4; ++p) {
      const std::uint8_t* plane = pc.vga().Plane(p);
      for (std::size_t i = 0; i < pc::vga::Vga::kPlaneSize; ++i) add(plane[i]);
    }
    for (int i = 0; i < 256; ++i) {
      for (std::uint8_t c : pc.vga().DacEntry(i)) add(c);
    }
    print.memory_digest = h;
  }
  print.frames = frontend.frames;
  print.frame_digest = frontend.frame_digest;
  print.audio_frames = frontend.audio_frames;
  print.audio_digest = frontend.audio_digest;
  return print;
}

std::size_t HeapInUse() {
#ifdef KV_HAVE_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::size_t OpenFiles() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long EnvOr(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

}  // namespace

TEST(ShowLongRun, EveryRunIsTheSameAndLeavesNothingBehind) {
  const long runs = EnvOr("KV_LONG_RUNS", 3);
  const long seconds = EnvOr("KV_LONG_RUN_SECONDS", 60);
  ASSERT_GE(runs, 2);
  host::Options options;
  options.headless = true;
  options.pacing = host::Pacing::kUnpaced;
  options.data_dir = KV_TEST_DATA_DIR;
  if (seconds > 0) options.max_seconds = static_cast<double>(seconds);

  // Only the first run's print is kept, so what the test itself holds stays the same size.
  RunPrint first;
  std::vector<std::size_t> heap, files;
  heap.reserve(static_cast<std::size_t>(runs));
  files.reserve(static_cast<std::size_t>(runs));
  for (long r = 0; r < runs; ++r) {
    {
      RunPrint print = PlayOnce(options);
      if (r == 0) {
        first = std::move(print);
      } else {
        EXPECT_EQ(print, first) << "run " << r + 1 << " differs from run 1";
      }
    }
#ifdef KV_HAVE_ASAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "run " << r + 1 << " leaked";
#endif
    heap.push_back(HeapInUse());
    files.push_back(OpenFiles());
  }

  EXPECT_EQ(first.code, seconds > 0 ? host::kExitTimeLimit : 0) << first;
  EXPECT_FALSE(first.scene_log.empty());
  for (long r = 1; r < runs; ++r) EXPECT_EQ(files[r], files[0]) << "open files after run " << r + 1;
  // The first run may set up what lives for the process; from then on nothing may accumulate.
  for (long r = 2; r < runs; ++r) EXPECT_LE(heap[r], heap[1]) << "heap in use after run " << r + 1;
  std::printf("%ld runs: %s", runs, ::testing::PrintToString(first).c_str());
}
