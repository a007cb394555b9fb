// Small "M.K." modules built in the test, and a machine with the card that loads them through the
// program's own data stream.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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
#include "logs.h"
#include "music/module_writer.h"
#include "music/music.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"
#include "rtl/rtl.h"

namespace music_fixture {

namespace fm = formats::module;

// A module for the loader: written by the datagen module writer, then with the fields the
// writer keeps consistent set as planned (so a test can give what a well-made file never holds).
struct SamplePlan {
  std::vector<std::uint8_t> data;  // its length must be even
  std::uint16_t loop_start_words = 0;
  std::uint16_t loop_length_words = 1;
};

struct ModulePlan {
  std::vector<SamplePlan> samples;         // samples 1.. (up to 31)
  std::vector<std::uint8_t> orders = {0};  // order list entries
  std::uint8_t song_length = 1;
  std::vector<music::Pattern> patterns = {music::Pattern{}};
  std::string signature = "M.K.";
};

inline void PutCell(music::Pattern& pattern, int row, int channel, fm::Cell cell) {
  music::At(pattern, row, channel) = cell;
}

inline std::vector<std::uint8_t> Build(const ModulePlan& plan) {
  music::Module module;
  for (const SamplePlan& s : plan.samples) {
    music::ModuleSample sample;
    sample.data = s.data;
    module.samples.push_back(sample);
  }
  module.orders = plan.orders;
  module.patterns = plan.patterns;
  std::vector<std::uint8_t> m = music::WriteModule(module);
  auto put_be16 = [&m](std::size_t at, std::uint16_t v) {
    m[at] = static_cast<std::uint8_t>(v >> 8);
    m[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
  };
  for (std::size_t s = 0; s < plan.samples.size(); ++s) {
    const std::size_t h = fm::SampleHeaderOffset(static_cast<int>(s + 1));
    put_be16(h + fm::kSampleLoopStartOffset, plan.samples[s].loop_start_words);
    put_be16(h + fm::kSampleLoopLengthOffset, plan.samples[s].loop_length_words);
  }
  m[fm::kSongLengthOffset] = plan.song_length;
  std::copy(plan.signature.begin(), plan.signature.begin() + fm::kSignatureSize, m.begin() + fm::kSignatureOffset);
  return m;
}

// A machine with the card at 220h whose data file is just the module; the program's screens
// are allocated and the chip initialised, as the driver leaves them before LoadModule.
class Rig {
 public:
  explicit Rig(const std::vector<std::uint8_t>& module, bool init_card = true) {
    dir_ = std::filesystem::temp_directory_path() / ("kv_music_" + std::to_string(::getpid()) + "_" +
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
    log_ = std::make_unique<rig::LogTo>(&reads);
    OpenDataFile();
    InitVirtualScreens();
    if (init_card) {
      EXPECT_EQ(AweDetect(0x620), 0x620);
      EXPECT_NE(AweInit(), 0);
    }
  }
  ~Rig() {
    log_.reset();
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
  std::unique_ptr<rig::LogTo> log_;
};

}  // namespace music_fixture
