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

// Patches: 5 bytes each, offset (u32 LE) then the byte XORed into the one there.
Bytes Patch(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> patches) {
  Bytes b;
  for (auto [at, v] : patches) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(at >> (8 * k)));
    b.push_back(v);
  }
  return b;
}

// Patches that set bytes of the data file itself to the values given.
Bytes Set(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> values) {
  Bytes b;
  for (auto [at, v] : values) {
    const Bytes one = Patch({{at, static_cast<std::uint8_t>(data_file[at] ^ v)}});
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}

// `count` patches that change nothing, on the offsets from `at` on: an input as long as a real
// block (or a whole list), whose mutations change bytes anywhere in it.
Bytes Unchanged(std::uint32_t at, std::uint32_t count, std::uint32_t stride = 1) {
  Bytes b;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Bytes one = Patch({{at + i * stride, 0}});
    b.insert(b.end(), one.begin(), one.end());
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
  // Every run writes the seeds afresh: one a new version no longer writes would stay behind.
  for (const char* harness :
       {"cmp", "fli", "module", "logo", "fonts", "show", "banks", "datagen_check", "datagen_export"}) {
    fs::remove_all(out / harness);
  }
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
  Bytes module = Blocks(44, 44);
  ok = ok && Put(out / "module", "song", module);
  // Show inputs: a scene (the first byte picks one of those that read the data file) and
  // patches in the bytes it reads, aimed at what readers trust: an animation's frame count
  // (animations start their scenes' reads).
  for (std::uint8_t scene = 0; scene < 21; ++scene) {
    Bytes plain{scene};
    Bytes count = Patch({{6, 0xFF}, {7, 0xFF}});
    count.insert(count.begin(), scene);
    const std::string n = std::to_string(scene);
    ok = ok && Put(out / "show", n, plain) && Put(out / "show", n + "-frame-count", count);
  }
  // And whole lists (the harness's longest input) that change nothing, their offsets spread
  // over the scene's bytes, for mutations to start from every part of them.
  for (std::uint8_t scene = 0; scene < 21; scene += 3) {
    Bytes whole{scene};
    const Bytes patches = Unchanged(0, 204, 2654435761u);
    whole.insert(whole.end(), patches.begin(), patches.end());
    ok = ok && Put(out / "show", std::to_string(scene) + "-whole-list", whole);
  }
  // Banks: the mask's runs, a Bank3 and a Bank4 picture's runs, the big font's runs.
  const std::uint32_t mask = BlockOffset(25);
  ok = ok && Put(out / "banks", "plain", Patch({{0, 0}})) &&
       Put(out / "banks", "mask", Set({{mask + 770, 0}, {mask + 771, 0xFF}, {mask + 900, 0x7F}})) &&
       Put(out / "banks", "pictures",
           Set({{BlockOffset(26) + 1000, 0xFF}, {BlockOffset(34) + 800, 0}, {BlockOffset(3) + 1024, 0xFF}})) &&
       Put(out / "banks", "mask-whole", Unchanged(mask, formats::BlockSize(25))) &&
       Put(out / "banks", "picture-whole", Unchanged(BlockOffset(35), formats::BlockSize(35)));
  // Check: every block behind its number, and a short file for the layout rules.
  for (int b = 1; b <= formats::kBlockCount; ++b) {
    Bytes block = Blocks(b, b);
    block.insert(block.begin(), static_cast<std::uint8_t>(b));
    ok = ok && Put(out / "datagen_check", "block" + std::to_string(b), block);
  }
  ok = ok && Put(out / "datagen_check", "layout", Bytes(data_file.begin(), data_file.begin() + 2000));
  // Export: patches on the file, a picture's runs, an animation's frame count, the module's
  // song length and order table.
  const std::uint32_t song = BlockOffset(44);
  ok = ok && Put(out / "datagen_export", "plain", Patch({{7, 0}})) &&
       Put(out / "datagen_export", "pictures", Set({{BlockOffset(5) + 900, 0xFF}, {BlockOffset(47) + 800, 0}})) &&
       Put(out / "datagen_export", "animation", Set({{BlockOffset(62) + 6, 0xFF}, {BlockOffset(62) + 7, 0xFF}})) &&
       Put(out / "datagen_export", "module", Set({{song + 950, 0x7F}, {song + 952 + 100, 0x1F}})) &&
       Put(out / "datagen_export", "picture-whole", Unchanged(BlockOffset(67), formats::BlockSize(67)));
  return ok ? 0 : 1;
}
