// The whole show, headless, with the sound card fitted:
//   BM_ShowUnpaced     start to finish unpaced; speed = emulated seconds per wall second
//   BM_ShowWav         the same while writing the sound to a WAV file
//   BM_ShowRealtime    paced to the wall clock for the first KV_BENCH_REALTIME_SECONDS (default
//                      20) seconds, headless; cpu = CPU time of the process (all threads) / wall
//                      time, 1.0 being one whole core
//   BM_ShowWindow      the same in the SDL window with its sound (SDL's dummy drivers when there
//                      is no display: the frames are still converted and scaled in software;
//                      under xvfb-run a real X11 window without a GPU)
// Every benchmark reports the peak resident memory of the process so far (getrusage).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/run/frontend.h"
#include "host/run/options.h"
#include "host/run/run.h"
#include "host/sdl/audio_sdl.h"
#include "host/sdl/window_sdl.h"

namespace {

// Touches every frame and every sample, as a front end that shows or stores them would.
class CountingFrontEnd : public host::FrontEnd {
 public:
  void OnFrame(const pc::vga::Frame& frame) override {
    ++frames;
    last_ns = frame.time_ns;
    checksum += frame.hash;
  }
  void OnAudio(const std::int16_t* stereo, std::size_t count) override {
    audio_frames += count;
    for (std::size_t i = 0; i < 2 * count; ++i) checksum += static_cast<std::uint16_t>(stereo[i]);
  }
  std::uint64_t frames = 0, audio_frames = 0, checksum = 0;
  pc::Nanos last_ns = 0;
};

host::Options ShowOptions() {
  host::Options o;
  o.headless = true;
  o.pacing = host::Pacing::kUnpaced;
  o.data_dir = KV_BENCH_DATA_DIR;
  return o;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void Play(benchmark::State& state, const host::Options& options, host::FrontEnd* window = nullptr) {
  double emulated = 0, wall = 0, cpu = 0;
  std::uint64_t frames = 0;
  int code = 0;
  for (auto _ : state) {
    CountingFrontEnd counting;
    // The window sees everything; the counter only learns the run's length from it.
    struct Both : host::FrontEnd {
      host::FrontEnd& a;
      CountingFrontEnd& b;
      Both(host::FrontEnd& a, CountingFrontEnd& b) : a(a), b(b) {}
      void Attach(pc::Keyboard* k) override { a.Attach(k); }
      void OnFrame(const pc::vga::Frame& f) override {
        a.OnFrame(f);
        b.OnFrame(f);
      }
      void OnScene(std::string_view name, pc::Nanos now) override { a.OnScene(name, now); }
      void OnAudio(const std::int16_t* s, std::size_t n) override {
        a.OnAudio(s, n);
        b.audio_frames += n;
      }
      bool Pace(pc::Nanos now) override { return a.Pace(now); }
    };
    Both both(window ? *window : static_cast<host::FrontEnd&>(counting), counting);
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    code = window ? host::Run(options, both) : host::Run(options, counting);
    const auto t1 = std::chrono::steady_clock::now();
    cpu += CpuSeconds() - cpu0;
    const double w = std::chrono::duration<double>(t1 - t0).count();
    wall += w;
    state.SetIterationTime(w);
    emulated += static_cast<double>(counting.audio_frames) / 44100.0;
    frames += counting.frames;
    benchmark::DoNotOptimize(counting.checksum);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["emulated_s"] = emulated / n;
  state.counters["frames"] = static_cast<double>(frames) / n;
  state.counters["speed"] = emulated / wall;
  state.counters["cpu"] = cpu / wall;
  state.counters["peak_MB"] = PeakMegabytes();
  state.counters["exit"] = code;
}

void BM_ShowUnpaced(benchmark::State& state) { Play(state, ShowOptions()); }
BENCHMARK(BM_ShowUnpaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ShowWav(benchmark::State& state) {
  host::Options o = ShowOptions();
  const auto wav = std::filesystem::temp_directory_path() / "kv_bench_show.wav";
  o.wav = wav;
  Play(state, o);
  std::filesystem::remove(wav);
}
BENCHMARK(BM_ShowWav)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ShowRealtime(benchmark::State& state) {
  host::Options o = ShowOptions();
  o.pacing = host::Pacing::kRealtime;
  const char* env = std::getenv("KV_BENCH_REALTIME_SECONDS");
  o.max_seconds = env && *env ? std::strtod(env, nullptr) : 20.0;
  Play(state, o);
}
BENCHMARK(BM_ShowRealtime)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ShowWindow(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
  host::Options o = ShowOptions();
  o.headless = false;
  o.pacing = host::Pacing::kRealtime;
  const char* env = std::getenv("KV_BENCH_REALTIME_SECONDS");
  o.max_seconds = env && *env ? std::strtod(env, nullptr) : 20.0;
  std::string error;
  std::unique_ptr<host::SdlWindow> window = host::SdlWindow::Open(host::SdlWindow::Settings{}, error);
  if (!window) {
    state.SkipWithError(error.c_str());
    return;
  }
  host::SdlAudio audio;
  window->SetAudio(&audio);
  Play(state, o, window.get());
}
BENCHMARK(BM_ShowWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
