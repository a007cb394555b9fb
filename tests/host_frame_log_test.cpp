// The frame log's line format and file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "files.h"
#include "host/outputs/frame_log.h"

namespace {

namespace fs = std::filesystem;

// Formats one frame as a log line, then sends two frames through a log and reads the finished file
// back. A target in a directory that does not exist must already fail at Open.
TEST(FrameLog, OneLinePerFrame) {
  pc::vga::Frame f;
  f.width = 320;
  f.height = 200;
  // The time is cut to microseconds, not rounded: 12,345,678,901 ns is logged as 12.345678, where
  // rounding would give 12.345679.
  f.time_ns = 12'345'678'901;
  f.mode = "text";
  f.hash = 0x0123456789ABCDEFull;
  EXPECT_EQ(host::FrameLogLine(f), "12.345678 text 0123456789abcdef");
  const fs::path dir = kvtest::Fresh("kv_frame_log_test");
  {
    host::FrameLog log;
    std::string error;
    ASSERT_TRUE(log.Open(dir / "frames.txt", error)) << error;
    log.OnFrame(f);
    f.time_ns = 12'359'947'024;
    log.OnFrame(f);
    EXPECT_FALSE(fs::exists(dir / "frames.txt"));  // in place only when finished
    ASSERT_TRUE(log.Finish(0, error)) << error;
    EXPECT_FALSE(host::FrameLog().Open(dir / "missing" / "x.txt", error));
  }
  std::FILE* in = std::fopen((dir / "frames.txt").string().c_str(), "r");
  ASSERT_NE(in, nullptr);
  char buf[256] = {};
  const auto n = std::fread(buf, 1, sizeof buf - 1, in);
  std::fclose(in);
  EXPECT_EQ(std::string(buf, n), "12.345678 text 0123456789abcdef\n12.359947 text 0123456789abcdef\n");
  fs::remove_all(dir);
}

}  // namespace
