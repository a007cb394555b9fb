// The whole show on the data file the build makes, with music and without: every block of the
// file is read once, in the layout's order, and both runs play all 21 scenes and end with the
// closing report.
#include <gtest/gtest.h>

#include <sstream>

#include "formats/blocks.h"
#include "logs.h"
#include "program_rig.h"
#include "scenes/scene_table.h"

namespace {

struct Read {
  std::uint32_t offset = 0, size = 0;
  bool operator==(const Read&) const = default;
};

std::vector<Read> Parse(const std::string& log) {
  std::vector<Read> reads;
  std::istringstream in(log);
  for (Read r; in >> r.offset >> r.size;) reads.push_back(r);
  return reads;
}

// Blocks `first` to `last` as the program reads them: the module skip and the animations in
// reads of 64000 bytes and the rest, every other block whole.
std::vector<Read> Layout(int first, int last) {
  std::vector<Read> reads;
  for (int b = first; b <= last; ++b) {
    std::uint32_t offset = formats::BlockOffset(b);
    std::uint32_t left = formats::BlockSize(b);
    const formats::BlockKind kind = formats::BlockInfo(b).kind;
    if (kind == formats::BlockKind::kModule || kind == formats::BlockKind::kFli) {
      for (; left > 64000; left -= 64000, offset += 64000) reads.push_back({offset, 64000});
    }
    reads.push_back({offset, left});
  }
  return reads;
}

struct ShowRun {
  int code = -1;
  std::string out;
  std::vector<Read> reads;
  std::vector<std::string> scenes;
};

ShowRun PlayShow(bool music) {
  pc::MachineConfig config;
  config.profile = &pc::Profiles()[0];
  config.data_dir = KV_TEST_DATA_DIR;
  config.keys.push_back(rig::Key(music ? 0x0332 : rig::kEnterKey));  // '2': the card at 220h
  rig::ProgramRig r(config, music);
  std::string reads, scenes;
  rig::LogTo logging(&reads, &scenes);
  testing::internal::CaptureStdout();
  ShowRun run;
  run.code = ProgramMain();
  run.out = testing::internal::GetCapturedStdout();
  run.reads = Parse(reads);
  std::istringstream log(scenes);
  for (std::string line; std::getline(log, line);) run.scenes.push_back(line.substr(line.find(' ') + 1));
  return run;
}

TEST(ShowReadOrder, EveryBlockOnceInOrderWithAndWithoutMusic) {
  if (!std::filesystem::exists(std::filesystem::path(KV_TEST_DATA_DIR) / "kelvoran.dat")) {
    GTEST_SKIP() << "no data file built";
  }
  std::vector<std::string> names;
  for (const Scene& scene : SceneTable()) names.emplace_back(scene.name);
  names.emplace_back("Shutdown");

  const ShowRun silent = PlayShow(false);
  EXPECT_EQ(silent.code, 0);
  EXPECT_EQ(silent.out, "Now you know.\n");
  EXPECT_EQ(silent.scenes, names);
  EXPECT_EQ(silent.reads, Layout(1, formats::kBlockCount));

  // With music the module is read by the loader in reads of its own; everything before and
  // after it is the same.
  const ShowRun music = PlayShow(true);
  EXPECT_EQ(music.code, 0);
  EXPECT_EQ(music.out, "Now you know.\n");
  EXPECT_EQ(music.scenes, names);
  const std::vector<Read> before = Layout(1, formats::kBlockModule - 1);
  const std::vector<Read> after = Layout(formats::kBlockModule + 1, formats::kBlockCount);
  ASSERT_GT(music.reads.size(), before.size() + after.size());
  EXPECT_EQ(std::vector<Read>(music.reads.begin(), music.reads.begin() + before.size()), before);
  EXPECT_EQ(std::vector<Read>(music.reads.end() - after.size(), music.reads.end()), after);
  std::uint32_t at = formats::BlockOffset(formats::kBlockModule);
  for (auto it = music.reads.begin() + before.size(); it != music.reads.end() - after.size(); ++it) {
    EXPECT_EQ(it->offset, at);
    at = it->offset + it->size;
  }
  EXPECT_EQ(at, formats::BlockOffset(formats::kBlockModule + 1));
  EXPECT_EQ(music.reads.back().offset + music.reads.back().size, formats::kDataFileSize);
}

}  // namespace
