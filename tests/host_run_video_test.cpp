// The launcher's video outputs on a real run: the card is fitted, every latched frame reaches
// the frame log, screenshots are taken at their emulated times, and the DOS screen is the one
// configured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/outputs/frame_log.h"
#include "host/run/options.h"
#include "host/run/run.h"

namespace {

namespace fs = std::filesystem;

struct Recorder : host::FrontEnd {
  std::vector<pc::vga::Frame> frames;
  std::size_t audio_frames = 0;
  bool attached_while_running = false;
  void OnFrame(const pc::vga::Frame& f) override { frames.push_back(f); }
  void OnAudio(const std::int16_t*, std::size_t n) override { audio_frames += n; }
  void Attach(pc::Keyboard* keyboard) override {
    if (keyboard) attached_while_running = true;
  }
};

std::optional<host::Options> Parse(std::vector<std::string> args, std::string& error) {
  std::vector<const char*> argv{"kelvoran"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return host::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
}

std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(RunVideo, FrameLogScreenshotsAndDosScreen) {
  const fs::path dir = fs::temp_directory_path() / ("kv_run_video_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string error;
  auto options = Parse(
      {"--headless", "--data-dir", KV_TEST_DATA_DIR, "--max-seconds", "1", "--frame-log", (dir / "frames.txt").string(),
       "--screenshot", "0.5:" + (dir / "half.png").string(), "--screenshot", "9:" + (dir / "late.png").string()},
      error);
  ASSERT_TRUE(options) << error;
  Recorder rec;
  // A screenshot the run ends before is an output not written: it decides the exit code.
  EXPECT_EQ(host::Run(*options, rec), host::kExitOutput);
  // About 70 frames a second, each one logged in order with its hash.
  ASSERT_GE(rec.frames.size(), 70u);
  ASSERT_LE(rec.frames.size(), 71u);
  const auto lines = Lines(dir / "frames.txt");
  ASSERT_EQ(lines.size(), rec.frames.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], host::FrameLogLine(rec.frames[i]));
  EXPECT_EQ(rec.frames.front().mode, "text");
  // The screenshot is a 4:3 PNG; the one after the end of the run is not written.
  std::ifstream png(dir / "half.png", std::ios::binary);
  char header[24] = {};
  ASSERT_TRUE(png.read(header, sizeof header));
  EXPECT_EQ(std::string(header + 1, 3), "PNG");
  const auto be32 = [&](int at) {
    return (static_cast<unsigned char>(header[at]) << 24) | (static_cast<unsigned char>(header[at + 1]) << 16) |
           (static_cast<unsigned char>(header[at + 2]) << 8) | static_cast<unsigned char>(header[at + 3]);
  };
  EXPECT_EQ(be32(20) * 4, be32(16) * 3);
  EXPECT_FALSE(fs::exists(dir / "late.png"));

  // Another DOS screen changes the first picture, and only that.
  auto other = Parse(
      {"--headless", "--data-dir", KV_TEST_DATA_DIR, "--max-seconds", "0.05", "--dos-screen", "C:\\>dir|C:\\>kelvoran"},
      error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(other->dos_screen, "C:\\>dir\nC:\\>kelvoran");
  Recorder rec2;
  host::Run(*other, rec2);
  ASSERT_FALSE(rec2.frames.empty());
  EXPECT_NE(rec2.frames.front().hash, rec.frames.front().hash);
  fs::remove_all(dir);
}

TEST(RunVideo, FromSceneStartsTheFrontEndAtThatSceneInTheSameState) {
  const fs::path dir = fs::temp_directory_path() / ("kv_run_from_scene_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string error;
  auto full = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--max-seconds", "13.5", "--scene-log",
                     (dir / "scenes.txt").string()},
                    error);
  ASSERT_TRUE(full) << error;
  Recorder all;
  host::Run(*full, all);
  // The second scene's start, from the scene log ("seconds name" per line).
  const auto scenes = Lines(dir / "scenes.txt");
  ASSERT_GE(scenes.size(), 2u);
  const double start = std::stod(scenes[1]);
  ASSERT_LT(start, 13.0);

  auto from = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--max-seconds", "13.5", "--from-scene", "2",
                     "--frame-log", (dir / "frames.txt").string()},
                    error);
  ASSERT_TRUE(from) << error;
  Recorder part;
  host::Run(*from, part);
  ASSERT_FALSE(part.frames.empty());
  EXPECT_TRUE(part.attached_while_running);
  // The front end's first frame is the first one latched in the scene, the same as in the full
  // run; the frame log still has every frame of the run.
  const auto& first = part.frames.front();
  EXPECT_GE(first.time_ns, static_cast<pc::Nanos>(start * 1e9) - 1'000'000);
  EXPECT_LT(first.time_ns, static_cast<pc::Nanos>(start * 1e9) + 15'000'000);
  const pc::vga::Frame* same = nullptr;
  for (const auto& f : all.frames) {
    if (f.time_ns == first.time_ns) same = &f;
  }
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(first.hash, same->hash);
  EXPECT_EQ(part.frames.back().hash, all.frames.back().hash);
  EXPECT_EQ(Lines(dir / "frames.txt").size(), all.frames.size());
  // Sound only from the scene on (flushed in 10 ms steps).
  const double played = static_cast<double>(part.audio_frames) / 44100.0;
  EXPECT_NEAR(played, 13.5 - start, 0.03);
  EXPECT_GT(all.audio_frames, part.audio_frames * 3);
  fs::remove_all(dir);
}

TEST(RunVideo, BadVideoOptionsAreRefused) {
  const char* bad[][2] = {{"--screenshot", "1.5"}, {"--screenshot", "x:a.png"}, {"--screenshot", "1:a.bmp"},
                          {"--frame-log", ""},     {"--scale", "blurry"},       {"--screenshot-dir", ""},
                          {"--from-scene", "0"},   {"--from-scene", "22"}};
  for (const auto& b : bad) {
    std::string error;
    EXPECT_FALSE(Parse({b[0], b[1]}, error)) << b[0] << " " << b[1];
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  auto o = Parse({"--scale", "integer", "--fullscreen", "--screenshot", "2:a.png", "--screenshot", "1:b.png"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->scaling, host::Scaling::kInteger);
  EXPECT_TRUE(o->fullscreen);
  ASSERT_EQ(o->screenshots.size(), 2u);
  EXPECT_EQ(o->screenshots[1].at_ns, 1'000'000'000);
}

}  // namespace
