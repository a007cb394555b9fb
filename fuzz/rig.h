// What every harness shares: a fresh emulated PC per input, its data file written from the
// input, the program's globals reset, and every way the program ends itself taken as a clean
// end. Anything else (a sanitizer report, a crash, an exception the program does not throw)
// is a finding.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/datastream.h"
#include "driver/loader.h"
#include "driver/program.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"
#include "rtl/rtl.h"
#if __has_include("pc/vga/vga.h")
#include "pc/vga/vga.h"
#define KV_FUZZ_HAVE_VGA 1
#endif

namespace fuzz {

inline const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kv_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Writes `bytes` as the data file of the next machine.
inline void WriteDataFile(std::span<const std::uint8_t> bytes) {
  const auto path = WorkDir() / std::string(kDataFileName);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// The built data file (KV_FUZZ_DATA, else the one the build was configured with), read once.
inline const std::vector<std::uint8_t>& PristineFile() {
  static const std::vector<std::uint8_t> bytes = [] {
    const char* env = std::getenv("KV_FUZZ_DATA");
#ifdef KV_FUZZ_DATA_FILE
    const std::string path = env ? env : KV_FUZZ_DATA_FILE;
#else
    const std::string path = env ? env : "";
#endif
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.empty()) {
      std::fprintf(stderr, "fuzz: no data file at \"%s\" (set KV_FUZZ_DATA)\n", path.c_str());
      std::abort();
    }
    return b;
  }();
  return bytes;
}

// Applies an input read as 5-byte patches (offset as a little-endian u32 taken modulo `span`,
// then a byte XORed into the one there) to bytes[base, base + span). A patch of 0 changes
// nothing, so a seed can be a whole list of patches without knowing the bytes it lands on.
inline void ApplyPatches(std::vector<std::uint8_t>& bytes, std::size_t base, std::size_t span, const std::uint8_t* data,
                         std::size_t size) {
  if (span == 0) return;
  for (std::size_t i = 0; i + 5 <= size; i += 5) {
    const std::uint32_t at =
        data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24;
    bytes[base + at % span] ^= data[i + 4];
  }
}

// Adds libFuzzer flags a harness runs best with, from LLVMFuzzerInitialize (which runs before
// the flags are read), unless the command line sets them. The patching harnesses take
// `-len_control=0` and a `-max_len` that holds a block's worth of patches (with the default
// length control a list of patches grows by a few bytes an hour at their speed), and
// `-keep_seed=1`, so that a seed of a whole list of patches that change nothing stays in the
// corpus for mutations to start from (libFuzzer drops a seed that adds no coverage).
inline void DefaultFlags(int* argc, char*** argv, std::initializer_list<std::string_view> flags) {
  static std::vector<std::string> added;
  static std::vector<char*> args;
  for (std::string_view flag : flags) {
    const std::string_view name = flag.substr(0, flag.find('=') + 1);
    bool given = false;
    for (int i = 1; i < *argc; ++i) given = given || std::string_view((*argv)[i]).starts_with(name);
    if (!given) added.emplace_back(flag);
  }
  args.assign(*argv, *argv + *argc);
  for (std::string& flag : added) args.push_back(flag.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

inline const pc::CostProfile* Fast() { return pc::FindProfile("fast"); }

// One machine with XMS, a VGA card where the build has one and, when asked, an AWE32 at 220h
// (EMU8000 at 620h, digit 2).
struct Pc {
  std::unique_ptr<pc::Machine> machine;
#ifdef KV_FUZZ_HAVE_VGA
  std::unique_ptr<pc::vga::Vga> vga;
#endif
  std::unique_ptr<pc::emu8000::Emu8000> card;

  explicit Pc(bool with_card = false, pc::Nanos limit_ns = 600'000'000'000, const pc::CostProfile* profile = Fast(),
              std::vector<pc::ScriptedKey> keys = {}) {
    pc::MachineConfig config;
    config.profile = profile;
    config.keys = std::move(keys);
    config.data_dir = WorkDir();
    config.xms_free_kb = 4096;
    config.xms_largest_kb = 4096;
    machine = std::make_unique<pc::Machine>(config);
#ifdef KV_FUZZ_HAVE_VGA
    vga = std::make_unique<pc::vga::Vga>(*machine);
#endif
    if (with_card) card = std::make_unique<pc::emu8000::Emu8000>(*machine, 0x220, 1024);
    machine->clock().SetLimit(limit_ns);
    rtl::Bind(machine.get());
    ResetProgramState();
  }
  ~Pc() { rtl::Bind(nullptr); }
};

// The loading's first reads, as the program makes them: the data file opened, the strip buffer
// allocated, the block before the strip and the strip read into it.
inline void OpenDataFileAndReadLogo() {
  OpenDataFile();
  LogoStrip = rtl::GetMem(kLogoStripBytes);
  ReadBlock(LogoStrip, kLogoIdentBytes);
  ReadBlock(LogoStrip, kLogoStripBytes);
}

// Runs `body` on the bound machine; the program's own ways to end (Halt, a runtime error
// report, DOS terminate, the emulated-time bound) are clean ends.
template <typename Body>
void Guarded(Body&& body) {
  try {
    body();
  } catch (const rtl::ProgramExit&) {
  } catch (const pc::ProgramTerminated&) {
  } catch (const pc::EmulatedTimeLimit&) {
  }
}

}  // namespace fuzz
