// Small "M.K." modules built in the test, and a machine with the card that loads them through the
// program's own data stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/datastream.h"
#include "core/timer.h"
#include "formats/module.h"
#include "gfx/gfx.h"
#include "music/music.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"
#include "rtl/rtl.h"

namespace music_fixture {

namespace fm = formats::module;

struct SamplePlan {
  std::vector<std::uint8_t> data;  // its length must be even
  std::uint16_t loop_start_words = 0;
  std::uint16_t loop_length_words = 1;
};

struct ModulePlan {
  std::vector<SamplePlan> samples;         // samples 1.. (up to 31)
  std::vector<std::uint8_t> orders = {0};  // order list entries
  std::uint8_t song_length = 1;
  std::vector<std::array<std::uint8_t, 1024>> patterns = {{}};
  std::string signature = "M.K.";
};

inline void PutCell(std::array<std::uint8_t, 1024>& pattern, int row, int channel, fm::Cell cell) {
  const auto b = fm::PackCell(cell);
  std::copy(b.begin(), b.end(), pattern.begin() + fm::CellOffset(0, row, channel));
}

inline std::vector<std::uint8_t> Build(const ModulePlan& plan) {
  std::vector<std::uint8_t> m(fm::kHeaderSize, 0);
  for (std::size_t s = 0; s < plan.samples.size(); ++s) {
    std::uint8_t* h = m.data() + fm::SampleHeaderOffset(static_cast<int>(s + 1));
    const SamplePlan& ss = plan.samples[s];
    const auto words = static_cast<std::uint16_t>(ss.data.size() / 2);
    h[fm::kSampleLengthOffset] = words >> 8;
    h[fm::kSampleLengthOffset + 1] = words & 0xFF;
    h[fm::kSampleVolumeOffset] = 64;
    h[fm::kSampleLoopStartOffset] = ss.loop_start_words >> 8;
    h[fm::kSampleLoopStartOffset + 1] = ss.loop_start_words & 0xFF;
    h[fm::kSampleLoopLengthOffset] = ss.loop_length_words >> 8;
    h[fm::kSampleLoopLengthOffset + 1] = ss.loop_length_words & 0xFF;
  }
  m[fm::kSongLengthOffset] = plan.song_length;
  for (std::size_t i = 0; i < plan.orders.size(); ++i) m[fm::kOrderListOffset + i] = plan.orders[i];
  for (std::size_t i = 0; i < 4; ++i) m[fm::kSignatureOffset + i] = static_cast<std::uint8_t>(plan.signature[i]);
  for (const auto& p : plan.patterns) m.insert(m.end(), p.begin(), p.end());
  for (std::size_t s = 0; s < plan.samples.size() && s < 30; ++s) {
    m.insert(m.end(), plan.samples[s].data.begin(), plan.samples[s].data.end());
  }
  return m;
}

// A machine with the card at 220h whose data file is just the module; the program's screens
// are allocated and the chip initialised, as the driver leaves them before LoadModule.
class Rig {
 public:
  explicit Rig(const std::vector<std::uint8_t>& module, bool init_card = true) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv_music_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "kelvoran.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    pc::MachineConfig config;
    config.data_dir = dir_;
    machine_ = std::make_unique<pc::Machine>(config);
    chip_ = std::make_unique<pc::emu8000::Emu8000>(*machine_, 0x220, 2048);
    chip_->SetAudioSink([this](const std::int16_t* s, std::size_t n) { audio.insert(audio.end(), s, s + 2 * n); });
    rtl::Bind(machine_.get());
    ResetMusicState();
    ResetTimerState();
    rtl::SetReadLog(&reads);
    OpenDataFile();
    InitVirtualScreens();
    if (init_card) {
      EXPECT_EQ(AweDetect(0x620), 0x620);
      EXPECT_NE(AweInit(), 0);
    }
  }
  ~Rig() {
    rtl::SetReadLog(nullptr);
    machine_->bus().SetLog(nullptr);
    rtl::Bind(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  pc::Machine& machine() { return *machine_; }
  pc::emu8000::Emu8000& chip() { return *chip_; }
  void Flush() { chip_->Flush(machine_->clock().Now()); }

  std::string reads;
  std::vector<std::int16_t> audio;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::emu8000::Emu8000> chip_;
};

}  // namespace music_fixture
