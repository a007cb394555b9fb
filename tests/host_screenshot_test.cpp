// Screenshots: option parsing, 4:3 scaling, PNG files, which frame a time picks, a failed write.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "host/outputs/screenshot.h"
#include "host/run/options.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;

pc::vga::Frame SolidFrame(int w, int h, std::uint32_t colour, pc::Nanos t = 0) {
  pc::vga::Frame f;
  f.width = w;
  f.height = h;
  f.pixels.assign(static_cast<std::size_t>(w) * h, colour);
  f.time_ns = t;
  f.mode = "13h";
  return f;
}

fs::path TempDir() {
  auto dir = fs::temp_directory_path() / ("kv_shot_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::create_directories(dir);
  return dir;
}

// Width, height and the pixel at (x, y) of a PNG, read with libpng.
struct PngInfo {
  int width = 0, height = 0;
  std::uint32_t pixel = 0;
};
PngInfo ReadPng(const fs::path& file, int x, int y) {
  PngInfo info;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.string().c_str())) return info;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return info;
  info.width = static_cast<int>(image.width);
  info.height = static_cast<int>(image.height);
  const auto* p = &buf[(static_cast<std::size_t>(y) * image.width + x) * 3];
  info.pixel = (p[0] << 16) | (p[1] << 8) | p[2];
  return info;
}

TEST(Screenshot, ParsesSecondsAndFile) {
  std::string error;
  auto r = host::ParseScreenshot("12.5:out/a.png", error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->at_ns, 12'500'000'000);
  EXPECT_EQ(r->file, fs::path("out/a.png"));
  r = host::ParseScreenshot("0:C.PNG", error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->at_ns, 0);
  for (const char* bad : {"", "12", ":a.png", "5:", "x:a.png", "-1:a.png", "1:a.jpg", "1e400:a.png", "3s:a.png"}) {
    error.clear();
    EXPECT_FALSE(host::ParseScreenshot(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(Screenshot, ScalesToFourByThreeKeepingWholePixelsSharp) {
  struct Case {
    int w, h, out_w, out_h;
  };
  for (const Case& k : {Case{320, 200, 1280, 960}, Case{640, 400, 1280, 960}, Case{720, 400, 1440, 1080}}) {
    // Left half black, right half white: a vertical edge on a whole source column.
    auto f = SolidFrame(k.w, k.h, 0);
    for (int y = 0; y < k.h; ++y) {
      for (int x = k.w / 2; x < k.w; ++x) f.pixels[static_cast<std::size_t>(y) * k.w + x] = 0xFFFFFF;
    }
    const auto img = host::ScaleTo4x3(f);
    ASSERT_EQ(img.width, k.out_w);
    ASSERT_EQ(img.height, k.out_h);
    for (int y : {0, k.out_h / 2, k.out_h - 1}) {
      EXPECT_EQ(img.pixels[static_cast<std::size_t>(y) * img.width + k.out_w / 2 - 1], 0u);
      EXPECT_EQ(img.pixels[static_cast<std::size_t>(y) * img.width + k.out_w / 2], 0xFFFFFFu);
    }
  }
  // A horizontal edge that falls inside an output row blends only that row.
  auto f = SolidFrame(320, 200, 0);
  for (int x = 0; x < 320; ++x) f.pixels[320 + x] = 0xFF0000;  // source row 1
  const auto img = host::ScaleTo4x3(f);
  // Source row 1 covers output rows 4.8-9.6: row 4 is 20% red, 5-8 full, 9 60%.
  auto red = [&img](int y) { return (img.pixels[static_cast<std::size_t>(y) * img.width] >> 16) & 0xFF; };
  EXPECT_EQ(red(3), 0u);
  EXPECT_EQ(red(4), 51u);
  for (int y = 5; y <= 8; ++y) EXPECT_EQ(red(y), 255u);
  EXPECT_EQ(red(9), 153u);
  EXPECT_EQ(red(10), 0u);
}

TEST(Screenshot, TakesTheFrameShowingAtEachTime) {
  const auto dir = TempDir();
  std::vector<host::ScreenshotRequest> requests = {
      {25, dir / "b.png"}, {5, dir / "a.png"}, {35, dir / "c.png"}, {100, dir / "late.png"}};
  host::Screenshots shots(requests);
  shots.OnFrame(SolidFrame(320, 200, 0x000010, 10));
  shots.OnFrame(SolidFrame(320, 200, 0x000020, 20));
  shots.OnFrame(SolidFrame(320, 200, 0x000030, 30));
  std::string error;
  EXPECT_FALSE(shots.Finish(40, error));
  EXPECT_NE(error.find("late.png"), std::string::npos) << error;
  EXPECT_EQ(ReadPng(dir / "a.png", 5, 5).pixel, 0x000010u);  // before the first latch: the first
  EXPECT_EQ(ReadPng(dir / "b.png", 5, 5).pixel, 0x000020u);
  const auto c = ReadPng(dir / "c.png", 1279, 959);
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 960);
  EXPECT_EQ(c.pixel, 0x000030u);
  EXPECT_FALSE(fs::exists(dir / "late.png"));

  host::Screenshots unwritable({{0, dir / "no" / "such" / "dir.png"}});
  unwritable.OnFrame(SolidFrame(320, 200, 0, 10));
  EXPECT_FALSE(unwritable.Finish(10, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  fs::remove_all(dir);
}

TEST(Screenshot, AFailedWriteIsReportedAndLeavesNothing) {
  // The disk fills up while the picture is written (a file size limit of 8 KiB): the run says
  // so and leaves neither the picture nor its temporary.
  const auto dir = TempDir();
  const fs::path shot = dir / "full.png";
  const ShellResult r =
      Shell("trap '' XFSZ; ulimit -f 8; exec '" + std::string(KV_BINARY_DIR) + "/kelvoran' --headless --data-dir '" +
            KV_TEST_DATA_DIR + "' --keys 2 --max-seconds 2 --screenshot '1:" + shot.string() + "'");
  EXPECT_NE(r.out.find("kelvoran: " + shot.string() + ": writing the PNG failed"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(shot));
  EXPECT_TRUE(fs::is_empty(dir)) << "a temporary is left";
  fs::remove_all(dir);
}

}  // namespace
