/*
 * Exercises the emulated DOS services through int 21h, as a program would call them, and the
 * conventional memory heap directly. The file tests share a fixture that builds a temporary
 * directory, mounts it as the machine's data directory and removes it afterwards. Each test makes
 * its own machine, so handles, vectors and the clock start fresh. Results come back in the
 * register block: a set carry flag means failure, with the DOS error code in AX.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pit.h"

namespace {

// The directory name joins the process id and the test name, so tests running in parallel do not
// share files.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kv_dos_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "DATA.BIN", std::ios::binary) << "0123456789";
    std::ofstream(dir_ / "sub" / "x", std::ios::binary) << "x";
    // This file really exists one level above the mount, so a refused ".." path cannot be mistaken
    // for a missing file.
    std::ofstream(dir_.parent_path() / "kv_outside.txt") << "secret";
    config_.data_dir = dir_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Calls int 21h with the name at 0050:0000.
  pc::Registers Open(pc::Machine& m, const std::string& name, std::uint8_t mode = 0) {
    // The loop runs one step past the last character to write the zero that ends the name. Segment
    // 0050h times 16 is linear address 0x500.
    for (std::size_t i = 0; i <= name.size(); ++i) {
      m.memory().Write8(0x0500 + static_cast<std::uint32_t>(i),
                        i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    }
    pc::Registers r;
    r.ax = static_cast<std::uint16_t>(0x3D00 | mode);
    r.ds = 0x0050;
    r.dx = 0;
    m.cpu().Int(0x21, r);
    return r;
  }
  // The buffer starts at offset 0 of the segment, so its linear address is seg * 16: 0x3000 gives
  // 0x30000 and 0x3001 gives 0x30010. On success AX holds the number of bytes read.
  pc::Registers Read(pc::Machine& m, std::uint16_t handle, std::uint16_t seg, std::uint16_t count) {
    pc::Registers r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = count;
    r.ds = seg;
    r.dx = 0;
    m.cpu().Int(0x21, r);
    return r;
  }

  std::filesystem::path dir_;
  pc::MachineConfig config_;
};

TEST_F(DosTest, ReadsInOrderAndShortAtTheEnd) {
  pc::Machine m(config_);
  pc::Registers o = Open(m, "data.bin");  // names match without regard to case
  ASSERT_FALSE(o.cf());
  std::uint16_t h = o.ax;
  pc::Nanos t0 = m.clock().Now();
  pc::Registers r = Read(m, h, 0x3000, 4);
  EXPECT_EQ(r.ax, 4);
  // The emulated clock moves by exactly one call charge plus four byte charges, so a change to how
  // reads are timed shows up here.
  EXPECT_EQ(m.clock().Now() - t0,
            m.clock().Profile()[pc::Cost::kDosReadCall] + 4 * m.clock().Profile()[pc::Cost::kDosReadByte]);
  r = Read(m, h, 0x3001, 10);
  EXPECT_FALSE(r.cf());
  EXPECT_EQ(r.ax, 6);  // short: the end of the file
  std::string got;
  for (std::uint32_t i = 0; i < 4; ++i) got += static_cast<char>(m.memory().Read8(0x30000 + i));
  for (std::uint32_t i = 0; i < 6; ++i) got += static_cast<char>(m.memory().Read8(0x30010 + i));
  EXPECT_EQ(got, "0123456789");
  // At the end of the file a read returns a count of 0, and the handle stays open until the close
  // below.
  EXPECT_EQ(Read(m, h, 0x3000, 4).ax, 0);
  pc::Registers c;
  c.ax = 0x3E00;
  c.bx = h;
  m.cpu().Int(0x21, c);
  EXPECT_FALSE(c.cf());
  EXPECT_TRUE(Read(m, h, 0x3000, 4).cf());  // closed
}

// A long read runs with interrupts enabled: every timer tick that falls due while it lasts is
// taken in its own sector's time, none merged into the next, on both profiles.
TEST_F(DosTest, LongReadTakesEveryTickOnTime) {
  {
    std::ofstream big(dir_ / "BIG.BIN", std::ios::binary);
    for (int i = 0; i < 64000; ++i) big.put(static_cast<char>(i * 13));
  }
  for (const pc::CostProfile& profile : pc::Profiles()) {
    SCOPED_TRACE(std::string(profile.name));
    pc::MachineConfig config = config_;
    config.profile = &profile;
    pc::Machine m(config);
    // Ticks at 20 kHz on the slow profile, 500 kHz on the fast one: several during the read.
    const pc::Nanos read_ns = profile[pc::Cost::kDosReadCall] + 64000 * profile[pc::Cost::kDosReadByte];
    // The period aims at an eighth of the read's duration, so about eight ticks fall within it. At
    // 20 kHz, 1193182 / 20000 = 59.66 is cut to 59. The divisor must exceed 1 because the timer
    // takes 0 as 65536 and does not accept 1 in the square wave mode set below.
    const auto divisor = static_cast<std::uint16_t>(1193182ll * (read_ns / 8) / pc::kNanosPerSecond);
    ASSERT_GT(divisor, 1);
    // Command 0x36 selects channel 0, low byte then high byte, mode 3; the two writes to port 0x40
    // must follow in that order.
    m.bus().Out8(0x43, 0x36);
    m.bus().Out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
    m.bus().Out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
    std::vector<pc::Nanos> taken;
    const pc::FarPtr bios_tick = m.cpu().GetVector(0x08);
    // The hook notes the time and then passes the tick on to the handler it replaced, which on a
    // PC also acknowledges the interrupt.
    m.cpu().SetVector(0x08, m.cpu().RegisterHandler(0x2000, [&](pc::Registers& r) {
      taken.push_back(m.clock().Now());
      m.cpu().CallAsInterrupt(bios_tick, r);
    }));
    const pc::Registers o = Open(m, "big.bin");
    ASSERT_FALSE(o.cf());
    const std::uint64_t raised_before = m.pit().ticks();
    const pc::Nanos start = m.clock().Now();
    const pc::Registers r = Read(m, o.ax, 0x3000, 64000);
    EXPECT_EQ(r.ax, 64000);
    const std::uint64_t raised = m.pit().ticks() - raised_before;
    EXPECT_GE(raised, 7u);
    // An interrupt controller holds one pending request per line, so ticks left waiting would
    // merge and leave fewer entries here than the timer raised. The list is not cleared after
    // Open, so a tick taken before the read would also break the match.
    EXPECT_EQ(taken.size(), raised);
    // Each is taken within the call's overhead or one sector's time of falling due.
    const pc::Nanos period = static_cast<pc::Nanos>(divisor) * pc::kNanosPerSecond / 1193182;
    const pc::Nanos sector_ns = profile[pc::Cost::kDosReadCall] + 512 * profile[pc::Cost::kDosReadByte];
    for (std::size_t i = 1; i < taken.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(taken[i] - taken[i - 1]), static_cast<double>(period), 2.0 * sector_ns)
          << "tick " << i;
    }
    EXPECT_GE(taken.front(), start);
    // The last byte is 63999 * 13 modulo 256 = 243, which shows that the data reached the end of
    // the buffer.
    EXPECT_EQ(m.memory().Read8(0x30000 + 63999), static_cast<std::uint8_t>(63999 * 13));
  }
}

// DOS error 2 is file not found, 3 path not found and 5 access denied. A drive prefix or a
// separator gives 3 even where the target exists, as with "sub\\x"; a bare ".." gives 2 and a
// directory gives 5.
TEST_F(DosTest, NamesCannotLeaveTheMountedDirectory) {
  pc::Machine m(config_);
  struct Case {
    const char* name;
    std::uint16_t error;
  } cases[] = {{"missing.dat", 2},
               {"..\\kv_outside.txt", 3},
               {"../kv_outside.txt", 3},
               {"C:DATA.BIN", 3},
               {"sub\\x", 3},
               {"..", 2},
               {"", 3},
               {"sub", 5}};
  for (const Case& c : cases) {
    pc::Registers r = Open(m, c.name);
    EXPECT_TRUE(r.cf()) << c.name;
    EXPECT_EQ(r.ax, c.error) << c.name;
  }
  pc::Registers w = Open(m, "DATA.BIN", 1);  // write access: the mount is read-only
  EXPECT_TRUE(w.cf());
  EXPECT_EQ(w.ax, 5);
}

// Function 25h sets the vector numbered in AL from DS:DX, and 35h returns it in ES:BX.
TEST_F(DosTest, VectorsThroughDos) {
  pc::Machine m(config_);
  pc::Registers r;
  r.ax = 0x251C;
  r.ds = 0x1234;
  r.dx = 0x5678;
  m.cpu().Int(0x21, r);
  EXPECT_EQ(m.cpu().GetVector(0x1C), (pc::FarPtr{0x1234, 0x5678}));
  r.ax = 0x351C;
  m.cpu().Int(0x21, r);
  EXPECT_EQ(r.es, 0x1234);
  EXPECT_EQ(r.bx, 0x5678);
}

TEST(DosHeap, BlocksAreParagraphAlignedAndMergeWhenFreed) {
  pc::MachineConfig c;
  c.conventional_free = 100'000;
  pc::Machine m(c);
  pc::Dos& dos = m.dos();
  EXPECT_EQ(dos.FreeParagraphs() * 16, 100'000u);
  // The heap ends at paragraph 0xA000, the 640 KB mark, so its base is 40960 - 6250 = 34710.
  EXPECT_EQ(dos.heap_base() + 100'000 / 16, 0xA000);
  auto a = dos.Allocate(4048);  // 64768 bytes
  auto b = dos.Allocate(10);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*b, *a + 4048);
  EXPECT_EQ(dos.FreeParagraphs(), 6250u - 4058u);
  EXPECT_FALSE(dos.Allocate(6250));
  // An address inside a block is not accepted, and the refused call must leave the block allocated
  // for the correct Free that follows.
  EXPECT_FALSE(dos.Free(static_cast<std::uint16_t>(*a + 1), 1));
  EXPECT_TRUE(dos.Free(*a, 4048));
  EXPECT_EQ(dos.LargestFreeParagraphs(), 4048u);  // the hole is not merged with the tail yet
  EXPECT_TRUE(dos.Free(*b, 10));
  // Freeing b joins both neighbours: 4048 + 10 + 2192 = 6250 paragraphs, the whole heap again.
  EXPECT_EQ(dos.LargestFreeParagraphs(), 6250u);
  // int 21h 48h reports the largest block on failure.
  pc::Registers r;
  r.ax = 0x4800;
  // No heap here can meet a request for 0xFFFF paragraphs, so the call fails with error 8,
  // insufficient memory, and BX carries the size that could be had.
  r.bx = 0xFFFF;
  m.cpu().Int(0x21, r);
  EXPECT_TRUE(r.cf());
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(r.bx, 6250);
}

}  // namespace
