// The music: module writer layout, the song block's rules, loop shaping, the rendering, and the
// peer checks with libxmp and libopenmpt.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/blocks.h"
#include "formats/module.h"
#include "music/composer.h"
#include "music/export_music.h"
#include "music/instruments.h"
#include "music/module_writer.h"
#include "music/render.h"
#include "music/song.h"
#include "music/tracker_copy.h"
#include "pc/emu8000/emu8000.h"

namespace fm = formats::module;
using music::Module;
using music::ModuleSample;

namespace {

std::uint16_t Be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

const std::vector<std::uint8_t>& SongBlock() {
  static const auto block = music::BuildModuleBlock(music::kShowModuleSize);
  return block;
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& b) {
  std::uint64_t h = 14695981039346656037ull;
  for (auto v : b) {
    h ^= v;
    h *= 1099511628211ull;
  }
  return h;
}

Module TwoSampleFixture() {
  Module m;
  m.title = "fixture";
  m.samples.push_back(ModuleSample{"loop", music::WordsToBytes(std::vector<std::int16_t>(64, 1000)), 8, 40, 64});
  m.samples.push_back(ModuleSample{"shot", std::vector<std::uint8_t>(1000, 7), 0, 0, 48});
  m.orders = {0, 1, 0};
  m.patterns.resize(2);
  music::At(m.patterns[1], 5, 2) = fm::Cell{2, 428, 0xC, 0x40};
  return m;
}

// Loaded words of sample s of a module as the show's loader leaves them: 16-bit little-endian,
// the last 21 bytes zeroed.
std::vector<std::int16_t> LoadedWords(const std::vector<std::uint8_t>& mod, int s) {
  int highest = 0;
  for (int i = 0; i < fm::kOrderCount; ++i) highest = std::max<int>(highest, mod[fm::kOrderListOffset + i]);
  std::size_t at = fm::kHeaderSize + static_cast<std::size_t>(highest + 1) * fm::kPatternSize;
  for (int k = 1; k < s; ++k) at += 2u * Be16(mod, fm::SampleHeaderOffset(k) + fm::kSampleLengthOffset);
  const std::size_t bytes = 2u * Be16(mod, fm::SampleHeaderOffset(s) + fm::kSampleLengthOffset);
  std::vector<std::uint8_t> staged(mod.begin() + static_cast<std::ptrdiff_t>(at),
                                   mod.begin() + static_cast<std::ptrdiff_t>(at + bytes));
  if (bytes >= 20)
    std::fill(staged.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes, 21)), staged.end(), 0);
  return music::BytesToWords(staged.data(), staged.size());
}

// Largest jump the chip meets at the loop's wrap, against the largest step inside the loop. The
// chip loops over addresses [ls - 4, ls + ll - 4) and hears address a as word a + 1.
struct Seam {
  int wrap_jump;
  int max_step;
  bool inside;  // the loop and the interpolator's reach end before the zeroed tail
};
Seam LoopSeam(const std::vector<std::int16_t>& w, std::size_t ls, std::size_t ll) {
  Seam s{0, 0, ls + ll + 3 <= w.size() - 11 && ls >= 8};
  if (!s.inside) return s;
  const std::size_t first = ls - 3, last = ls + ll - 4;  // heard words of the loop
  for (std::size_t i = first; i < last; ++i) s.max_step = std::max(s.max_step, std::abs(w[i + 1] - w[i]));
  // What follows the loop's last heard word is its first; it must be what the sample itself
  // continues with (a periodic sustain), within rounding.
  for (int d = -2; d <= 3; ++d) {
    const auto a = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(first) + d);
    s.wrap_jump = std::max(s.wrap_jump, std::abs(w[a] - w[a + ll]));
  }
  return s;
}

}  // namespace

TEST(ModuleWriter, LaysOutHeaderOrdersPatternsAndSamples) {
  const Module m = TwoSampleFixture();
  const auto b = music::WriteModule(m);
  ASSERT_EQ(b.size(), fm::kHeaderSize + 2 * fm::kPatternSize + 128 + 1000);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 7), "fixture");
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
  EXPECT_EQ(b[950], 3);
  EXPECT_EQ(b[952], 0);
  EXPECT_EQ(b[953], 1);
  EXPECT_EQ(b[954], 0);
  struct Field {
    int sample;
    std::size_t offset;
    std::uint16_t value;
  };
  for (const Field& f : {Field{1, 22, 64}, Field{1, 26, 8}, Field{1, 28, 40}, Field{2, 22, 500}, Field{2, 26, 0},
                         Field{2, 28, 1}, Field{3, 22, 0}, Field{31, 28, 1}}) {
    EXPECT_EQ(Be16(b, fm::SampleHeaderOffset(f.sample) + f.offset), f.value)
        << "sample " << f.sample << " +" << f.offset;
  }
  EXPECT_EQ(b[fm::SampleHeaderOffset(2) + fm::kSampleVolumeOffset], 48);
  // Pattern 1, row 5, channel 3: sample 2, period 428, effect C, parameter 40h.
  const std::size_t cell = fm::kPatternDataOffset + fm::CellOffset(1, 5, 2);
  EXPECT_EQ(b[cell], 0x01);
  EXPECT_EQ(b[cell + 1], 0xAC);
  EXPECT_EQ(b[cell + 2], 0x2C);
  EXPECT_EQ(b[cell + 3], 0x40);
  // Sample data: words little-endian (1000 = E8h 03h), then the second sample's bytes.
  const std::size_t data = fm::kHeaderSize + 2 * fm::kPatternSize;
  EXPECT_EQ(b[data], 0xE8);
  EXPECT_EQ(b[data + 1], 0x03);
  EXPECT_EQ(b[data + 128], 7);
}

TEST(ModuleWriter, RejectsModulesTheFormatCannotHold) {
  struct Case {
    const char* name;
    void (*damage)(Module&);
  };
  const Case cases[] = {
      {"32 samples", [](Module& m) { m.samples.resize(32); }},
      {"odd sample bytes", [](Module& m) { m.samples[1].data.push_back(0); }},
      {"order names a missing pattern", [](Module& m) { m.orders.push_back(2); }},
      {"no orders", [](Module& m) { m.orders.clear(); }},
      {"129 orders", [](Module& m) { m.orders.assign(129, 0); }},
      {"loop past the end", [](Module& m) { m.samples[0].loop_length = 60; }},
  };
  for (const Case& c : cases) {
    Module m = TwoSampleFixture();
    c.damage(m);
    EXPECT_THROW(music::WriteModule(m), std::invalid_argument) << c.name;
  }
}

TEST(ModuleFormat, CellsRoundTripEverySampleAndPeriod) {
  for (int s = 0; s < 32; ++s) {
    for (std::uint16_t period : fm::kPeriodTable) {
      const fm::Cell c{static_cast<std::uint8_t>(s), period, static_cast<std::uint8_t>(s % 16),
                       static_cast<std::uint8_t>(255 - s)};
      const auto b = fm::PackCell(c);
      EXPECT_EQ(fm::UnpackCell(b[0], b[1], b[2], b[3]), c);
    }
  }
  EXPECT_EQ(fm::NoteForPeriod(428), 12);
  EXPECT_EQ(fm::PitchForNote(12), 0xB000);
  EXPECT_EQ(fm::PitchForNote(35), 0xCEA7);
  EXPECT_EQ(fm::NoteForPeriod(0), -1);
  EXPECT_EQ(fm::NoteForPeriod(427), -1);
  EXPECT_EQ(music::NoteIndex("D-2"), 14);
  EXPECT_EQ(music::NoteIndex("A#1"), 10);
  EXPECT_THROW(music::NoteIndex("H-2"), std::invalid_argument);
}

TEST(ModuleFormat, AttenuationFromTheEffectParameter) {
  const std::pair<int, int> cases[] = {{0, 33},  {64, 33},  {65, 33},   {1, 184},   {10, 118},
                                       {32, 67}, {48, 48},  {100, 11},  {120, 1},   {124, 0},
                                       {127, 0}, {128, -1}, {200, -24}, {254, -37}, {255, -37}};
  for (auto [b3, atten] : cases) EXPECT_EQ(formats::module::AttenuationFor(static_cast<std::uint8_t>(b3)), atten) << b3;
}

TEST(SongModule, IsExactlyTheBlockAndKeepsTheLoadersLimits) {
  const auto& b = SongBlock();
  ASSERT_EQ(b.size(), 344692u);
  ASSERT_EQ(b.size(), formats::BlockSize(formats::kBlockModule));
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
  int highest = 0;
  for (int i = 0; i < fm::kOrderCount; ++i) highest = std::max<int>(highest, b[fm::kOrderListOffset + i]);
  EXPECT_LE(highest, fm::kMaxPatternNumber);
  std::size_t sample_bytes = 0, dram_words = 0;
  for (int s = 1; s <= fm::kSampleCount; ++s) {
    const std::uint16_t words = Be16(b, fm::SampleHeaderOffset(s) + fm::kSampleLengthOffset);
    EXPECT_LT(words, 32768) << s;
    EXPECT_LE(2u * words, fm::kMaxSampleBytes) << s;
    if (s <= fm::kSamplesWithData) {
      // Each sample sits at the running offset, which advances by its length in bytes.
      dram_words = std::max(dram_words, sample_bytes + words);
      sample_bytes += 2u * words;
    }
  }
  EXPECT_EQ(Be16(b, fm::SampleHeaderOffset(31) + fm::kSampleLengthOffset), 0) << "sample 31 carries no data";
  EXPECT_EQ(fm::kHeaderSize + static_cast<std::size_t>(highest + 1) * fm::kPatternSize + sample_bytes, b.size());
  EXPECT_LE(dram_words, pc::emu8000::kDefaultDramKb * 1024u / 2u) << "the card's default memory must hold the samples";
}

TEST(SongModule, OrderListFollowsTheShow) {
  const auto& b = SongBlock();
  const int length = b[fm::kSongLengthOffset];
  EXPECT_GT(length, music::kFinalePosition);
  EXPECT_EQ(length, 56);
  // The finale, where the show jumps in, is its own music, and every pattern opens with a cell
  // on the three sustaining channels so nothing from before the jump (or the loop) rings on.
  const auto pattern_at = [&](int pos) { return static_cast<int>(b[fm::kOrderListOffset + pos - 1]); };
  for (int pos = 1; pos < music::kFinalePosition; ++pos) EXPECT_NE(pattern_at(pos), pattern_at(music::kFinalePosition));
  int highest = 0;
  for (int pos = 1; pos <= length; ++pos) highest = std::max(highest, pattern_at(pos));
  for (int p = 0; p <= highest; ++p) {
    for (int ch = 1; ch < fm::kChannels; ++ch) {
      const std::size_t at = fm::kPatternDataOffset + fm::CellOffset(p, 0, ch);
      EXPECT_GE(fm::NoteForPeriod(fm::UnpackCell(b[at], b[at + 1], b[at + 2], b[at + 3]).period), 0)
          << "pattern " << p << " channel " << ch + 1;
    }
  }
  for (int pos = length + 1; pos <= fm::kOrderCount; ++pos) EXPECT_EQ(pattern_at(pos), 0);
}

TEST(SongModule, EveryNoteIsPlayableAndAudible) {
  const auto& b = SongBlock();
  int notes = 0;
  for (int p = 0; p <= fm::kMaxPatternNumber; ++p) {
    for (int r = 0; r < fm::kRows; ++r) {
      for (int c = 0; c < fm::kChannels; ++c) {
        const std::size_t at = fm::kPatternDataOffset + fm::CellOffset(p, r, c);
        const fm::Cell cell = fm::UnpackCell(b[at], b[at + 1], b[at + 2], b[at + 3]);
        if (cell.period == 0) {
          EXPECT_EQ(cell.sample, 0);
          continue;
        }
        ++notes;
        ASSERT_GE(fm::NoteForPeriod(cell.period), 0) << "pattern " << p << " row " << r;
        ASSERT_GE(cell.sample, 1);
        ASSERT_LE(cell.sample, music::kUsedSamples);
        // Effect C keeps other players' timing; 128 and above would be near silence in the show.
        EXPECT_EQ(cell.effect, 0xC);
        EXPECT_LE(cell.param, 127);
        EXPECT_GE(formats::module::AttenuationFor(cell.param), 0);
      }
    }
  }
  EXPECT_GT(notes, 3000);
}

TEST(SongModule, LoopsAreSeamlessUnderTheShiftAndTheZeroedTail) {
  const auto& b = SongBlock();
  int looped = 0;
  for (int s = 1; s <= music::kUsedSamples; ++s) {
    const std::size_t h = fm::SampleHeaderOffset(s);
    const std::uint16_t ls = Be16(b, h + fm::kSampleLoopStartOffset), ll = Be16(b, h + fm::kSampleLoopLengthOffset);
    const std::vector<std::int16_t> w = LoadedWords(b, s);
    ASSERT_GE(w.size(), 16u) << s;
    if (ls == 0) {
      // One-shots fade out before the zeroed tail, so the cut makes no click.
      for (std::size_t i = w.size() > 24 ? w.size() - 24 : 0; i < w.size(); ++i)
        EXPECT_LE(std::abs(w[i]), 64) << "sample " << s << " word " << i;
      continue;
    }
    ++looped;
    const Seam seam = LoopSeam(w, ls, ll);
    ASSERT_TRUE(seam.inside) << "sample " << s;
    EXPECT_LE(seam.wrap_jump, 1) << "sample " << s;
    EXPECT_GT(seam.max_step, 0) << "sample " << s;
  }
  EXPECT_EQ(looped, 7);

  // The check is not blind: a sine whose loop holds a cycle and a bit jumps at the wrap.
  std::vector<std::int16_t> sine(400);
  for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<std::int16_t>(20000 * std::sin(i * 0.05));
  EXPECT_GT(LoopSeam(sine, 100, 140).wrap_jump, 1000);
  EXPECT_FALSE(LoopSeam(sine, 100, 290).inside);
}

TEST(SongModule, IsIdenticalOnEveryBuild) {
  EXPECT_EQ(music::BuildModuleBlock(music::kShowModuleSize), SongBlock());
  EXPECT_EQ(Fnv1a(SongBlock()), 0xcc01db40daf9b045ull) << std::hex << Fnv1a(SongBlock());
  // Positions 1-48 and the patterns they play (0-26) are what every run before the finale
  // hears, on any machine: they stay as they were when the finale was recomposed.
  const auto& b = SongBlock();
  std::vector<std::uint8_t> before(b.begin() + fm::kOrderListOffset, b.begin() + fm::kOrderListOffset + 48);
  before.insert(before.end(), b.begin() + fm::kPatternDataOffset,
                b.begin() + fm::kPatternDataOffset + 27 * fm::kPatternSize);
  EXPECT_EQ(Fnv1a(before), 0x37583f2235cf3a4full) << std::hex << Fnv1a(before);
}

TEST(SongModule, RefusesSizesItCannotMeet) {
  EXPECT_THROW(music::BuildModuleBlock(1000), std::invalid_argument);
  EXPECT_THROW(music::BuildModuleBlock(music::kShowModuleSize + 1), std::invalid_argument);
  EXPECT_THROW(music::BuildModuleBlock(music::kShowModuleSize + 100000), std::invalid_argument);
  EXPECT_EQ(music::BuildModuleBlock(music::kShowModuleSize - 2000).size(), music::kShowModuleSize - 2000);
}

// RMS of the left channel over [from, to) seconds of a rendering, in dB of full scale.
double LeftDb(const std::vector<std::int16_t>& pcm, double from, double to) {
  const auto i0 = static_cast<std::size_t>(from * music::kRenderRate),
             i1 = static_cast<std::size_t>(to * music::kRenderRate);
  double sum = 0;
  for (std::size_t i = i0; i < i1 && 2 * i < pcm.size(); ++i) sum += static_cast<double>(pcm[2 * i]) * pcm[2 * i];
  return 10 * std::log10(sum / static_cast<double>(i1 - i0) / (32768.0 * 32768.0) + 1e-30);
}

TEST(SongRender, PlaysTheModuleThroughTheProgramsSequencerAndTheCard) {
  // A looped tone: a note at full level on row 1, the same at parameter 64 (-12.4 dB) on row 9,
  // a rest on row 17, then nothing.
  Module m;
  m.title = "render";
  std::vector<std::int16_t> tone(2000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(16000 * std::sin(i * 2 * 3.14159265358979 / 20));
  m.samples.push_back(ModuleSample{"tone", music::WordsToBytes(tone), 100, 1000, 64});
  m.samples.push_back(ModuleSample{"rest", music::WordsToBytes(std::vector<std::int16_t>(64, 0)), 0, 0, 64});
  m.orders = {0};
  m.patterns.resize(1);
  music::At(m.patterns[0], 0, 0) = fm::Cell{1, 428, 0xC, 124};
  music::At(m.patterns[0], 8, 0) = fm::Cell{1, 428, 0xC, 64};
  music::At(m.patterns[0], 16, 0) = fm::Cell{2, 428, 0xC, 124};
  const auto pcm = music::RenderSong(music::WriteModule(m), 1, 1, 1.0);
  // One position of 64 rows of 6 ticks of the 50 Hz timer, the card's release of its 31 voices
  // 4.6 ms apart, then the second of tail.
  EXPECT_NEAR(static_cast<double>(pcm.size() / 2) / music::kRenderRate, 64 * 0.12 + 31 * 205 / 44100.0 + 1.0, 0.002);
  // The first row sounds on the sixth tick.
  std::size_t onset = 0;
  while (onset < pcm.size() / 2 && pcm[2 * onset] == 0) ++onset;
  EXPECT_NEAR(static_cast<double>(onset) / music::kRenderRate, 0.12, 0.001);
  // 275.6 Hz at C-2 (5512.5 words a second, 20 words a cycle), centred, through the show's
  // equaliser and reverb: within a few dB of 16000 x 127/255 (-12.3 dB RMS), and the row-9 note
  // 12.4 dB below it.
  const double full = LeftDb(pcm, 0.3, 1.0), soft = LeftDb(pcm, 0.12 * 9 + 0.2, 0.12 * 9 + 0.9);
  EXPECT_NEAR(full, -12.3, 4.0);
  EXPECT_NEAR(full - soft, 12.4, 1.0);
  // The rest stops it; only the room's tail follows, dying away within the bar.
  EXPECT_LT(LeftDb(pcm, 0.12 * 17 + 0.6, 0.12 * 17 + 1.0), full - 60);

  EXPECT_THROW(music::RenderSong(std::vector<std::uint8_t>(500)), std::invalid_argument);
  auto bad = music::WriteModule(m);
  bad[1083] = 'X';
  EXPECT_THROW(music::RenderSong(bad), std::invalid_argument);
  auto cut = music::WriteModule(m);
  cut.resize(cut.size() - 100);
  EXPECT_THROW(music::RenderSong(cut), std::invalid_argument);
}

// The player puts the module in a folder of its own under TMPDIR and removes it however the
// rendering ends: played, refused, or with the module not written out (a file size limit stands
// in for a full disk). Each case runs in a child process, which alone has the TMPDIR and limit.
TEST(SongRender, LeavesNoTemporaryFolderWhateverTheEnd) {
  Module m;
  m.samples.push_back(ModuleSample{"rest", music::WordsToBytes(std::vector<std::int16_t>(64, 0)), 0, 0, 64});
  m.orders = {0};
  m.patterns.resize(1);
  const std::vector<std::uint8_t> good = music::WriteModule(m);
  std::vector<std::uint8_t> unsigned_module = good;
  unsigned_module[1083] = 'X';
  enum Ended { kPlayed, kRefused, kNotWritten, kOther };
  const struct {
    const char* what;
    const std::vector<std::uint8_t>& module;
    rlim_t file_size_limit;
    Ended ended;
  } cases[] = {
      {"played", good, RLIM_INFINITY, kPlayed},
      {"without its signature", unsigned_module, RLIM_INFINITY, kRefused},
      {"not written out", good, 512, kNotWritten},
  };
  ASSERT_GT(good.size(), 512u);
  for (const auto& c : cases) {
    const auto tmp = std::filesystem::path(KV_BINARY_DIR) / ("test-song-tmp-" + std::to_string(::getpid()));
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
      const rlimit limit{c.file_size_limit, c.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      Ended ended = kPlayed;
      try {
        music::RenderSong(c.module, 1, 1, 0.0);
      } catch (const std::invalid_argument&) {
        ended = kRefused;
      } catch (const std::runtime_error& e) {
        ended = std::string(e.what()).starts_with("cannot write") ? kNotWritten : kOther;
      } catch (...) {
        ended = kOther;
      }
      ::_exit(ended);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.ended) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.what << ": " << std::filesystem::directory_iterator(tmp)->path();
    std::filesystem::remove_all(tmp);
  }
}

TEST(SongRender, FinaleFromTheJumpDiesAwayBeforeTheShowEnds) {
  // The show jumps to the finale's first position about 41 s before it stops the music: the
  // band plays, thins out and dies away, silent 37 s after the jump and through every position
  // after it.
  const auto pcm = music::RenderSong(SongBlock(), music::kFinalePosition, 8, 0.0);
  const double band = LeftDb(pcm, 0, 15);
  EXPECT_GT(band, -24.0);
  EXPECT_GT(LeftDb(pcm, 23, 30), band - 10) << "the bells carry the motif on";
  EXPECT_LT(LeftDb(pcm, 34.6, 36.5), band - 10) << "dying away";
  EXPECT_LT(LeftDb(pcm, 36.1, 36.5), band - 20) << "dying away";
  EXPECT_LT(LeftDb(pcm, 37, 61), -90.0) << "silent";
}

std::vector<std::uint8_t> ReadWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SongRender, ExportWritesTheSongAsPlayedAndBothModules) {
  // A short module in block 44 (the rest of the block zeros, which the loader never reads).
  Module m;
  m.title = "export";
  std::vector<std::int16_t> tone(2000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(12000 * std::sin(i * 0.3));
  m.samples.push_back(ModuleSample{"tone", music::WordsToBytes(tone), 0, 0, 64});
  m.orders = {0, 0};
  m.patterns.resize(1);
  music::At(m.patterns[0], 0, 1) = fm::Cell{1, 428, 0xC, 100};
  const auto module = music::WriteModule(m);
  std::vector<std::uint8_t> file(formats::kDataFileSize, 0);
  const std::size_t at = formats::BlockOffset(formats::kBlockModule);
  std::copy(module.begin(), module.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  const std::vector<std::uint8_t> block(
      file.begin() + static_cast<std::ptrdiff_t>(at),
      file.begin() + static_cast<std::ptrdiff_t>(at + formats::BlockSize(formats::kBlockModule)));

  const auto dir = std::filesystem::path(KV_BINARY_DIR) / "test-music-export";
  std::filesystem::remove_all(dir);
  std::string error;
  ASSERT_TRUE(music::ExportMusic(file, dir.string(), error)) << error;
  EXPECT_EQ(ReadWhole(dir / "music-chip.mod"), block);
  EXPECT_EQ(ReadWhole(dir / "music.mod"), music::TrackerCopy(block));
  // The sound is the song player's, both positions once through, cut a second after its last
  // sound: the second position's note (a one-shot of 0.36 s at C-2) and the room's tail.
  std::vector<std::int16_t> pcm = music::RenderSong(block);
  std::size_t end = pcm.size();
  while (end > 0 && pcm[end - 1] == 0) --end;
  ASSERT_GT(end, 0u);
  EXPECT_GT(static_cast<double>(end) / 2 / 44100, 7.68 + 0.12 + 0.36);
  EXPECT_LT(static_cast<double>(end) / 2 / 44100, 7.68 + 0.12 + 0.36 + 1.5);
  pcm.resize(std::min(pcm.size(), (end + 1) / 2 * 2 + 2 * 44100));
  EXPECT_EQ(ReadWhole(dir / "music.wav"), music::WavFile(pcm));

  file.resize(at + 1000);
  EXPECT_FALSE(music::ExportMusic(file, dir.string(), error));
  EXPECT_NE(error.find("block 44"), std::string::npos) << error;
}

// Frequency of the left channel over [from, to) seconds, from its rising zero crossings.
double PitchHz(const std::vector<float>& left, int rate, double from, double to) {
  const auto i0 = static_cast<std::size_t>(from * rate), i1 = static_cast<std::size_t>(to * rate);
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = i0 + 1; i < i1 && i < left.size(); ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) {
      const double t = static_cast<double>(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// The left channel (or with `mono`, left plus right) at 44.1 kHz of a module played by
// libopenmpt for `seconds`.
std::vector<float> Openmpt(const std::vector<std::uint8_t>& module, double seconds, bool mono = false) {
  int err = 0;
  openmpt_module* m = openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent, nullptr,
                                                         openmpt_error_func_default, nullptr, &err, nullptr, nullptr);
  EXPECT_NE(m, nullptr) << err;
  std::vector<float> left(static_cast<std::size_t>(seconds * 44100)), right(left.size());
  if (m) {
    openmpt_module_read_float_stereo(m, 44100, left.size(), left.data(), right.data());
    openmpt_module_destroy(m);
  }
  if (mono)
    for (std::size_t i = 0; i < left.size(); ++i) left[i] += right[i];
  return left;
}

TEST(SongPeers, TheTrackerCopyPlaysInTuneWithTheShow) {
  // A held note of a looped 16-bit tone, 20 words a cycle, on C-2 (5512.5 words a second on the
  // chip: 275.6 Hz) and on G-3 (initial pitch C953h: 825.7 Hz): the tracker copy played by
  // libopenmpt sounds the pitch the show's card does.
  Module m;
  m.title = "tune";
  std::vector<std::int16_t> tone(3000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(20000 * std::sin(i * 2 * 3.14159265358979 / 20));
  m.samples.push_back(ModuleSample{"tone", music::WordsToBytes(tone), 200, 2000, 64});
  m.orders = {0};
  m.patterns.resize(1);
  music::At(m.patterns[0], 0, 0) = fm::Cell{1, 428, 0xC, 124};
  music::At(m.patterns[0], 32, 0) = fm::Cell{1, 143, 0xC, 124};
  const auto module = music::WriteModule(m);
  const auto show = music::RenderSong(module, 1, 1, 0.0);
  std::vector<float> show_left(show.size() / 2);
  for (std::size_t i = 0; i < show_left.size(); ++i) show_left[i] = show[2 * i];
  const std::vector<float> tracker = Openmpt(music::TrackerCopy(module), 7.68);
  const struct {
    double at, hz;
  } notes[] = {{0.5, 5512.5 / 20}, {0.12 * 32 + 0.5, 44100 * std::exp2((0xC953 - 0xE000) / 4096.0) / 20}};
  for (const auto& n : notes) {
    // The show's music starts a row (120 ms) after the tracker's.
    const double chip = PitchHz(show_left, 44100, n.at, n.at + 3.0),
                 peer = PitchHz(tracker, 44100, n.at - 0.12, n.at + 2.88);
    EXPECT_NEAR(1200 * std::log2(chip / n.hz), 0.0, 1.0) << chip << " Hz";
    EXPECT_NEAR(1200 * std::log2(peer / chip), 0.0, 3.0) << "show " << chip << " Hz, tracker " << peer << " Hz";
  }

  // The song's own copy: 8-bit samples no longer than the originals, the song as long as before.
  const auto copy = music::TrackerCopy(SongBlock());
  int err = 0;
  openmpt_module* song =
      openmpt_module_create_from_memory2(copy.data(), copy.size(), openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_default, nullptr, &err, nullptr, nullptr);
  ASSERT_NE(song, nullptr) << err;
  EXPECT_NEAR(openmpt_module_get_duration_seconds(song), 56 * 7.68, 0.01);
  openmpt_module_destroy(song);
  EXPECT_LT(copy.size(), SongBlock().size());
  EXPECT_THROW(music::TrackerCopy(std::vector<std::uint8_t>(500)), std::invalid_argument);
}

// Mono (left plus right) at 44.1 kHz of a module played by libxmp for `seconds`.
std::vector<float> XmpMono(const std::vector<std::uint8_t>& module, double seconds) {
  std::vector<float> mono;
  xmp_context c = xmp_create_context();
  if (xmp_load_module_from_memory(c, module.data(), static_cast<long>(module.size())) != 0) {
    ADD_FAILURE() << "libxmp refuses the module";
    xmp_free_context(c);
    return mono;
  }
  xmp_start_player(c, 44100, 0);
  std::vector<std::int16_t> buf(static_cast<std::size_t>(seconds * 44100) * 2);
  xmp_play_buffer(c, buf.data(), static_cast<int>(buf.size() * sizeof(std::int16_t)), 0);
  xmp_end_player(c);
  xmp_release_module(c);
  xmp_free_context(c);
  for (std::size_t i = 0; i + 1 < buf.size(); i += 2) mono.push_back(static_cast<float>(buf[i] + buf[i + 1]));
  return mono;
}

// The lag within `reach` samples of `guess` at which x over [from, from + span) samples best
// matches itself, to a fraction of a sample (a parabola through the peak); -1 when the best lag
// is at the edge of the search, so lies outside it.
double RepeatLag(const std::vector<float>& x, std::size_t from, std::size_t span, double guess, int reach) {
  auto match = [&](std::size_t lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i < from + span && i + lag < x.size(); ++i) {
      xy += static_cast<double>(x[i]) * x[i + lag];
      xx += static_cast<double>(x[i]) * x[i];
      yy += static_cast<double>(x[i + lag]) * x[i + lag];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  };
  const auto lo = static_cast<std::size_t>(std::lround(guess)) - static_cast<std::size_t>(reach);
  std::vector<double> m;
  for (int k = 0; k <= 2 * reach; ++k) m.push_back(match(lo + static_cast<std::size_t>(k)));
  const auto best = static_cast<std::size_t>(std::max_element(m.begin(), m.end()) - m.begin());
  if (best == 0 || best + 1 == m.size()) return -1;
  const double a = m[best - 1], b = m[best], c = m[best + 1];
  return static_cast<double>(lo + best) + 0.5 * (a - c) / (a - 2 * b + c);
}

TEST(SongPeers, EveryLoopedSampleOfTheTrackerCopyHoldsTheShowsPitch) {
  // Each looped sample of the song held on C-3 (11025 words a second on the chip: its loop
  // repeats every 4 x loop-length output samples) for a whole pattern. The sound repeats with
  // the loop, so the lag at which each player's sound best matches itself is its pitch: the
  // copy in libxmp and in libopenmpt must repeat at the show's lag, within a cent. C-3's period
  // (214) is exact in the period table, so only the copy's samples are measured here.
  const Module song = music::BuildSongModule(music::kShowModuleSize);
  int looped = 0;
  for (std::size_t s = 0; s < song.samples.size(); ++s) {
    const ModuleSample& sample = song.samples[s];
    if (sample.loop_start == 0 || sample.loop_length <= 1) continue;
    ++looped;
    SCOPED_TRACE(sample.name);
    Module m;
    m.title = "held";
    m.samples = song.samples;
    m.orders = {0};
    m.patterns.resize(1);
    music::At(m.patterns[0], 0, 0) = fm::Cell{static_cast<std::uint8_t>(s + 1), 214, 0xC, 0x40};
    const auto module = music::WriteModule(m);
    const auto stereo = music::RenderSong(module, 1, 1, 0.0);
    std::vector<float> show(stereo.size() / 2);
    for (std::size_t i = 0; i < show.size(); ++i) show[i] = static_cast<float>(stereo[2 * i]) + stereo[2 * i + 1];
    const std::vector<std::uint8_t> copy = music::TrackerCopy(module);
    // Measured from 1.5 s (past every loop start) over a second, at the multiple of the loop
    // nearest half a second; the search stays within a third of a loop, so finds that multiple.
    const double loop = 4.0 * sample.loop_length;
    const double lag = loop * std::max(1.0, std::round(22050 / loop));
    const int reach = static_cast<int>(std::min(lag * 0.003, loop / 3));
    const double at_show = RepeatLag(show, 66150, 44100, lag, reach);
    ASSERT_GT(at_show, 0);
    EXPECT_NEAR(1200 * std::log2(at_show / lag), 0.0, 0.2) << "the show repeats at " << at_show;
    const struct {
      const char* player;
      std::vector<float> sound;
    } peers[] = {{"libxmp", XmpMono(copy, 7.0)}, {"libopenmpt", Openmpt(copy, 7.0, true)}};
    for (const auto& p : peers) {
      // The show's music starts a row (120 ms) after the players'.
      const double at = RepeatLag(p.sound, 66150 - 5292, 44100, at_show, reach);
      ASSERT_GT(at, 0) << p.player << ": no repeat within " << reach << " samples of " << at_show;
      EXPECT_NEAR(1200 * std::log2(at_show / at), 0.0, 1.0)
          << p.player << " repeats at " << at << ", the show at " << at_show;
    }
  }
  EXPECT_GE(looped, 5);
}

TEST(SongPeers, LibopenmptLoadsA31SampleModuleOfTheExpectedLength) {
  const auto& b = SongBlock();
  int err = 0;
  openmpt_module* m = openmpt_module_create_from_memory2(b.data(), b.size(), openmpt_log_func_silent, nullptr,
                                                         openmpt_error_func_default, nullptr, &err, nullptr, nullptr);
  ASSERT_NE(m, nullptr) << err;
  EXPECT_EQ(openmpt_module_get_num_samples(m), 31);
  EXPECT_EQ(openmpt_module_get_num_channels(m), 4);
  EXPECT_EQ(openmpt_module_get_num_orders(m), 56);
  EXPECT_EQ(openmpt_module_get_num_patterns(m), 31);
  const char* type = openmpt_module_get_metadata(m, "type");
  EXPECT_STREQ(type, "mod");
  openmpt_free_string(type);
  // 56 positions x 64 rows x 6 ticks x 20 ms.
  EXPECT_NEAR(openmpt_module_get_duration_seconds(m), 56 * 7.68, 0.01);
  openmpt_module_destroy(m);
}
