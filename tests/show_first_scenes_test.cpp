// The show from the start through scene 7 on the data file the build makes, headless on the
// authentic machine without music: the data-file reads follow the layout block for block, the
// scenes start in order, and the program ends with its closing report.
#include <gtest/gtest.h>

#include <sstream>

#include "driver/driver.h"
#include "formats/blocks.h"
#include "logs.h"
#include "program_rig.h"
#include "scenes/scene_table.h"

namespace {

std::string LayoutReads(int last_block) {
  std::ostringstream out;
  for (int b = 1; b <= last_block; ++b) {
    std::uint32_t offset = formats::BlockOffset(b);
    std::uint32_t left = formats::BlockSize(b);
    // The module is skipped and an animation loaded in reads of 64000 bytes and the rest.
    if (b == 44 || b == 50) {
      for (; left >= 64000; left -= 64000, offset += 64000) out << offset << " 64000\n";
    }
    out << offset << " " << left << "\n";
  }
  return out.str();
}

TEST(ShowFirstScenes, ReadsTheLayoutThroughBlock53AndPlaysScenes1To7) {
  pc::MachineConfig config;
  config.profile = &pc::Profiles()[0];
  config.data_dir = KV_TEST_DATA_DIR;
  config.keys.push_back(rig::Key(rig::kEnterKey));
  rig::ProgramRig r(config);
  std::string reads, scenes;
  rig::LogTo logging(&reads, &scenes);
  SetShowScenes(SceneTable().subspan(0, 7));
  testing::internal::CaptureStdout();
  const int code = ProgramMain();
  ResetShowScenes();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(reads, LayoutReads(53));
  std::istringstream log(scenes);
  std::vector<std::string> names;
  std::vector<double> starts;
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    double at = 0;
    std::string name;
    fields >> at >> name;
    starts.push_back(at);
    names.push_back(name);
  }
  const std::vector<std::string> want = {"TitleCards",         "SpaceAge",     "WhatAboutThis",  "TitleAnimation",
                                         "ScriptureQuotation", "CoarsePlasma", "WhoCreatedThis", "Shutdown"};
  EXPECT_EQ(names, want) << scenes;
  // The scenes run their paced lengths (seconds): the title cards' flashes, holds and stretches,
  // the space age's five pictures, and so on; nothing ends early or hangs.
  const std::vector<std::pair<double, double>> lengths = {{8.5, 10},  {16, 20},   {27, 33}, {14, 19},
                                                          {8.8, 9.5}, {5.5, 5.8}, {31, 36}};
  ASSERT_EQ(starts.size(), want.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const double length = starts[i + 1] - starts[i];
    EXPECT_GE(length, lengths[i].first) << names[i];
    EXPECT_LE(length, lengths[i].second) << names[i];
  }
}

}  // namespace
