#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pc/dos.h"
#include "pc/machine.h"

namespace {

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv_dos_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "DATA.BIN", std::ios::binary) << "0123456789";
    std::ofstream(dir_ / "sub" / "x", std::ios::binary) << "x";
    std::ofstream(dir_.parent_path() / "kv_outside.txt") << "secret";
    config_.data_dir = dir_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Calls int 21h with the name at 0050:0000.
  pc::Registers Open(pc::Machine& m, const std::string& name, std::uint8_t mode = 0) {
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
  EXPECT_EQ(m.clock().Now() - t0,
            m.clock().Profile()[pc::Cost::kDosReadCall] + 4 * m.clock().Profile()[pc::Cost::kDosReadByte]);
  r = Read(m, h, 0x3001, 10);
  EXPECT_FALSE(r.cf());
  EXPECT_EQ(r.ax, 6);  // short: the end of the file
  std::string got;
  for (std::uint32_t i = 0; i < 4; ++i) got += static_cast<char>(m.memory().Read8(0x30000 + i));
  for (std::uint32_t i = 0; i < 6; ++i) got += static_cast<char>(m.memory().Read8(0x30010 + i));
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(Read(m, h, 0x3000, 4).ax, 0);
  pc::Registers c;
  c.ax = 0x3E00;
  c.bx = h;
  m.cpu().Int(0x21, c);
  EXPECT_FALSE(c.cf());
  EXPECT_TRUE(Read(m, h, 0x3000, 4).cf());  // closed
}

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
  EXPECT_EQ(dos.heap_base() + 100'000 / 16, 0xA000);
  auto a = dos.Allocate(4048);  // 64768 bytes
  auto b = dos.Allocate(10);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*b, *a + 4048);
  EXPECT_EQ(dos.FreeParagraphs(), 6250u - 4058u);
  EXPECT_FALSE(dos.Allocate(6250));
  EXPECT_FALSE(dos.Free(static_cast<std::uint16_t>(*a + 1), 1));
  EXPECT_TRUE(dos.Free(*a, 4048));
  EXPECT_EQ(dos.LargestFreeParagraphs(), 4048u);  // the hole is not merged with the tail yet
  EXPECT_TRUE(dos.Free(*b, 10));
  EXPECT_EQ(dos.LargestFreeParagraphs(), 6250u);
  // int 21h 48h reports the largest block on failure.
  pc::Registers r;
  r.ax = 0x4800;
  r.bx = 0xFFFF;
  m.cpu().Int(0x21, r);
  EXPECT_TRUE(r.cf());
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(r.bx, 6250);
}

}  // namespace
