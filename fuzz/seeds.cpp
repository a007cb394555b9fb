// Writes the harnesses' seed corpora: blocks cut from a built data file, and small fixtures (a
// three-frame FLI and a one-pattern module, by the datagen writers) that reach every chunk and
// cell kind quickly.
//   kv_fuzz_seeds DATA_FILE OUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fli/encoder.h"
#include "formats/blocks.h"
#include "formats/module.h"
#include "music/module_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes data_file;

Bytes Blocks(int first, int last) {
  const std::uint32_t from = formats::BlockOffset(first);
  const std::uint32_t to = formats::BlockOffset(last) + formats::BlockSize(last);
  return Bytes(data_file.begin() + from, data_file.begin() + to);
}

bool Put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes SmallFli() {
  std::vector<fli::Frame> frames(3);
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) frames[f].palette[i * 3 + c] = static_cast<std::uint8_t>((i + f * c) & 63);
    }
    for (int y = 40; y < 60 + 20 * f; ++y) {
      for (int x = 10 * f; x < 200 + 40 * f; ++x) {
        frames[f].pixels[y * 320 + x] = static_cast<std::uint8_t>((x ^ y) % 200 + 20 * f);
      }
    }
  }
  frames[2].pixels.assign(frames[2].pixels.size(), 0);  // a black frame
  return fli::Encode(frames).value_or(Bytes{});
}

// Two short samples (one looped), one pattern with notes, a volume and a speed change.
Bytes SmallModule() {
  namespace fm = formats::module;
  music::Module m;
  m.title = "seed";
  const std::uint16_t lengths[2] = {32, 16};
  for (int s = 0; s < 2; ++s) {
    music::ModuleSample sample;
    for (int i = 0; i < lengths[s] * 2; ++i) sample.data.push_back(static_cast<std::uint8_t>((i * 37) ^ (s * 90)));
    if (s == 1) {
      sample.loop_start = 4;
      sample.loop_length = 8;
    }
    m.samples.push_back(sample);
  }
  m.orders = {0};
  m.patterns.resize(1);
  const std::uint16_t periods[4] = {428, 214, 856, 320};
  for (int row = 0; row < fm::kRows; row += 4) {
    for (int ch = 0; ch < fm::kChannels; ++ch) {
      const auto sample = static_cast<std::uint8_t>(1 + (row / 4 + ch) % 2);
      music::At(m.patterns[0], row, ch) =
          fm::Cell{sample, periods[(row / 4 + ch) % 4], static_cast<std::uint8_t>(row == 8 ? 0xF : 0xC),
                   static_cast<std::uint8_t>(row == 8 ? 3 : 40)};
    }
  }
  return music::WriteModule(m);
}

// Show patches: 5 bytes each, offset (u32 LE) then the new byte.
Bytes Patch(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> patches) {
  Bytes b;
  for (auto [at, v] : patches) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(at >> (8 * k)));
    b.push_back(v);
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kv_fuzz_seeds DATA_FILE OUT_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  data_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (data_file.size() != formats::kDataFileSize) {
    std::fprintf(stderr, "kv_fuzz_seeds: %s is not a whole data file\n", argv[1]);
    return 1;
  }
  const fs::path out = argv[2];
  const Bytes fli = SmallFli();
  if (fli.empty()) return 1;
  using formats::BlockOffset;
  const Bytes small_font = Blocks(4, 4);
  bool ok = Put(out / "cmp", "small-font", small_font) && Put(out / "cmp", "plasma", Blocks(52, 52)) &&
            Put(out / "cmp", "raw", Blocks(51, 51)) &&
            Put(out / "cmp", "short", Bytes(small_font.begin(), small_font.begin() + 1100)) &&
            Put(out / "fli", "three-frames", fli) && Put(out / "fli", "title", Blocks(50, 50)) &&
            Put(out / "module", "one-pattern", SmallModule()) && Put(out / "logo", "strip", Blocks(1, 2)) &&
            Put(out / "fonts", "sheets", Blocks(1, 4));
  // Show patches aim at what readers trust: an animation's frame count and first record size,
  // a font sheet's first run, a picture's runs.
  const std::uint32_t title = BlockOffset(50), donuts = BlockOffset(62), font = BlockOffset(3);
  ok = ok && Put(out / "show", "frame-count", Patch({{title + 6, 0xFF}, {title + 7, 0xFF}})) &&
       Put(out / "show", "record-size", Patch({{donuts + 128, 0xFF}, {donuts + 129, 0xFF}, {donuts + 130, 0x07}})) &&
       Put(out / "show", "font-run", Patch({{font + 1024, 0xFF}, {font + 1026, 0xFF}})) &&
       Put(out / "show", "picture-runs", Patch({{BlockOffset(45) + 2000, 0}, {BlockOffset(53) + 1030, 0xFF}}));
  return ok ? 0 : 1;
}
