// The runtime over the emulated PC with its VGA card, as the show runs: the text window, the
// keyboard, the heap and the data file with its runtime error reports.
#include "rtl/rtl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "logs.h"
#include "pc/machine.h"
#include "pc/vga/vga.h"

namespace {

// Checks the runtime's screen, keyboard, heap and file calls against an emulated PC whose state
// the tests can read back directly. The fixture makes a private directory with a ten-byte data
// file, and each test calls Start to build the machine and its VGA card and bind the runtime to
// them, so configuration and file changes must come first. Text is checked in video memory at
// B8000h, and fatal runtime errors arrive as a ProgramExit exception carrying the error code, with
// the message captured from stderr.
class RtlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests running in parallel from sharing or deleting
    // each other's file.
    dir_ = std::filesystem::temp_directory_path() / ("kv_rtl_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "KELVORAN.DAT", std::ios::binary) << "ABCDEFGHIJ";
  }
  void TearDown() override {
    // Unbind before the machine goes, so the runtime never holds a dangling pointer; the card goes
    // next because it was built on a reference to the machine.
    rtl::Bind(nullptr);
    vga_.reset();
    machine_.reset();
    std::filesystem::remove_all(dir_);
  }
  pc::Machine& Start(pc::MachineConfig config = {}) {
    // Overrides any data_dir the caller set.
    config.data_dir = dir_;
    machine_ = std::make_unique<pc::Machine>(config);
    vga_ = std::make_unique<pc::vga::Vga>(*machine_);
    rtl::Bind(machine_.get());
    return *machine_;
  }
  // The character and attribute at a 1-based screen position.
  std::uint16_t Cell(int x, int y) { return machine_->memory().Read16(0xB8000 + 2u * ((y - 1) * 80 + (x - 1))); }
  std::string Row(int y, int from, int n) {
    std::string s;
    for (int x = from; x < from + n; ++x) s += static_cast<char>(Cell(x, y) & 0xFF);
    return s;
  }

  std::filesystem::path dir_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::vga::Vga> vga_;
};

TEST_F(RtlTest, WritesColoursAndCursor) {
  Start();
  rtl::TextMode(rtl::kCo80);
  rtl::GotoXY(10, 5);
  EXPECT_EQ(rtl::WhereX(), 10);
  EXPECT_EQ(rtl::WhereY(), 5);
  rtl::TextColor(14);
  rtl::TextBackground(1);
  rtl::Write("Hi");
  // Attribute 1Eh is background 1 in the high nibble and colour 14 in the low one.
  EXPECT_EQ(Cell(10, 5), 0x1E00 | 'H');
  EXPECT_EQ(Cell(11, 5), 0x1E00 | 'i');
  EXPECT_EQ(rtl::WhereX(), 12);
  rtl::TextColor(16 + 4);  // 16 or more: blinking
  rtl::Write(-42L);
  EXPECT_EQ(Row(5, 12, 3), "-42");
  // Colour 20 gives low nibble 4 plus blink bit 80h; with background 1 (10h) that makes 94h.
  EXPECT_EQ(Cell(12, 5) >> 8, 0x94);
  // 9 keeps only its low three bits, which is 1 again.
  rtl::TextBackground(9);  // only eight backgrounds: the blink bit stays
  EXPECT_EQ(rtl::TextAttr(), 0x94);
  rtl::WriteLn(7L);
  EXPECT_EQ(rtl::WhereX(), 1);
  EXPECT_EQ(rtl::WhereY(), 6);
  // GotoXY outside the screen is ignored; the line wraps at column 80.
  rtl::GotoXY(81, 1);
  EXPECT_EQ(rtl::WhereY(), 6);
  rtl::GotoXY(79, 7);
  rtl::Write("abc");
  EXPECT_EQ(Row(7, 79, 2), "ab");
  EXPECT_EQ(Row(8, 1, 1), "c");
  EXPECT_EQ(rtl::WhereX(), 2);
  EXPECT_EQ(rtl::WhereY(), 8);
}

TEST_F(RtlTest, ScrollsAtTheBottomWithTheCurrentBackground) {
  Start();
  rtl::TextMode(rtl::kCo80);
  for (int y = 1; y <= 25; ++y) {
    rtl::GotoXY(1, y);
    // No line end here, so row 25 is filled without scrolling; the WriteLn below causes the single
    // scroll.
    rtl::Write("line " + std::to_string(y));
  }
  rtl::TextBackground(2);
  rtl::WriteLn();
  EXPECT_EQ(Row(1, 1, 6), "line 2");
  EXPECT_EQ(Row(24, 1, 7), "line 25");
  EXPECT_EQ(Cell(1, 25), 0x2720);  // the new line is blank in the text background
  EXPECT_EQ(rtl::WhereY(), 25);
  rtl::Write("x");
  EXPECT_EQ(Cell(1, 25) & 0xFF, 'x');
}

TEST_F(RtlTest, EchoedTextEndsItsLineOnStandardOutput) {
  Start();
  testing::internal::CaptureStdout();
  rtl::Write("not echoed");
  rtl::SetEcho(true);
  rtl::Write("Hello.");
  rtl::Write(3L);
  rtl::SetEcho(false);
  rtl::Write("nor this");
  // Switching echo off supplies the final newline.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hello.3\n");
}

TEST_F(RtlTest, ExtendedKeyReadsAsZeroThenItsScanCode) {
  pc::MachineConfig c;
  // A low byte of 0 marks an extended key, read in two calls; Enter's low byte 0Dh comes back in
  // one, without its scan code.
  c.keys = {{pc::BiosKey{0x3B00}, 0}, {pc::BiosKey{0x1C0D}, 0}};  // F1, Enter
  Start(c);
  ASSERT_TRUE(rtl::KeyPressed());
  EXPECT_EQ(rtl::ReadKey(), 0);
  EXPECT_TRUE(rtl::KeyPressed());  // the scan code is still to come
  EXPECT_EQ(rtl::ReadKey(), 0x3B);
  EXPECT_EQ(rtl::ReadKey(), 13);
  EXPECT_FALSE(rtl::KeyPressed());
}

TEST_F(RtlTest, HeapBlocksAreParagraphsAndExhaustionIsError203) {
  pc::MachineConfig c;
  c.conventional_free = 64'000;
  Start(c);
  EXPECT_EQ(rtl::MemAvail(), 64'000u);
  // 17 bytes round up to 32, so the next block's segment is 2 higher.
  std::uint16_t a = rtl::GetMem(17);  // two paragraphs
  std::uint16_t b = rtl::GetMem(16000);
  EXPECT_EQ(b, a + 2);
  EXPECT_EQ(rtl::MemAvail(), 64'000u - 32 - 16000);
  rtl::FreeMem(a, 17);
  // The freed 32 bytes lie below the second block, so they can't join the 47968 free above it.
  EXPECT_EQ(rtl::MaxAvail(), 64'000u - 32 - 16000);
  testing::internal::CaptureStderr();
  try {
    rtl::GetMem(60'000);
    ADD_FAILURE() << "GetMem beyond the heap returned";
  } catch (const rtl::ProgramExit& e) {
    EXPECT_EQ(e.code, 203);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Runtime error 203 at "), std::string::npos);
}

TEST_F(RtlTest, DataFileReadsInOrderAndAShortReadIsReported) {
  Start();
  rtl::TextMode(rtl::kCo80);
  std::string log;
  rig::LogTo logging(&log);
  rtl::File f;
  rtl::Assign(f, "kelvoran.dat");
  rtl::Reset(f);
  EXPECT_EQ(rtl::FileSize(f), 10u);
  std::uint16_t seg = rtl::GetMem(16);
  rtl::BlockRead(f, seg, 0, 4);
  rtl::BlockRead(f, seg, 4, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rtl::RamPtr(seg)), 7), "ABCDEFG");
  rtl::GotoXY(1, 3);
  testing::internal::CaptureStderr();
  int code = 0;
  try {
    // Only 3 of the 10 bytes remain at offset 7; the log still shows the 5 requested.
    rtl::BlockRead(f, seg, 7, 5);
  } catch (const rtl::ProgramExit& e) {
    code = e.code;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 100);
  EXPECT_EQ(log, "0 4\n4 3\n7 5\n");
  // One line "Runtime error 100 at SSSS:OOOO." on the screen and stderr, then the details.
  ASSERT_EQ(err.find("Runtime error 100 at "), 0u) << err;
  std::string first = err.substr(0, err.find('\n'));
  // The address can vary, so only the line's length is compared.
  EXPECT_EQ(first.size(), std::string("Runtime error 100 at 0000:0000.").size()) << first;
  EXPECT_EQ(Row(3, 1, first.size()), first);
  EXPECT_EQ(err.substr(first.size() + 1), "kelvoran.dat: read of 5 bytes at offset 7 returned 3 (file size 10)\n");
  EXPECT_EQ(rtl::WhereY(), 4);
}

TEST_F(RtlTest, MissingDataFileIsError2) {
  std::filesystem::remove(dir_ / "KELVORAN.DAT");
  Start();
  rtl::File f;
  rtl::Assign(f, "KELVORAN.DAT");
  testing::internal::CaptureStderr();
  int code = 0;
  try {
    rtl::Reset(f);
  } catch (const rtl::ProgramExit& e) {
    code = e.code;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err.find("Runtime error 2 at "), 0u) << err;
}

}  // namespace
