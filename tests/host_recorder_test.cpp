// The recorder on a real run: the video file has a video and an audio stream of the run's
// length, every video frame is the frame the card latched in that refresh (checked through a
// lossless recording), a failure leaves no file behind; the WAV is sample-exact; the contact
// sheet has one labelled cell per scene.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files.h"
#include "host/outputs/contact_sheet.h"
#include "host/run/options.h"
#include "host/run/run.h"
#include "host/video/recorder.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Fresh;

// What the front end saw: per frame its refresh, size and a hash of its pixels.
struct Seen {
  std::int64_t slot;
  int width, height;
  std::uint64_t hash;
};

std::uint64_t Fnv(const std::uint32_t* p, std::size_t n) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ (p[i] & 0xFFFFFF)) * 1099511628211ull;
  return h;
}

struct Watcher : host::FrontEnd {
  std::vector<Seen> seen;
  pc::Nanos attached_at = -1;  // when the show went live: at 0, or at a scene's start
  pc::Nanos scene_at = 0;
  void OnScene(std::string_view, pc::Nanos now) override { scene_at = now; }
  void Attach(pc::Keyboard* keyboard) override {
    if (keyboard && attached_at < 0) attached_at = scene_at;
  }
  void OnFrame(const pc::vga::Frame& f) override {
    seen.push_back({host::VideoSlotAt(f.time_ns), f.width, f.height, Fnv(f.pixels.data(), f.pixels.size())});
  }
};

std::optional<host::Options> Parse(std::vector<std::string> args) {
  std::vector<const char*> argv{"kelvoran"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string error;
  auto o = host::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
  EXPECT_TRUE(o) << error;
  return o;
}

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

double Probe(const fs::path& file, const std::string& stream, const std::string& entry) {
  const std::string out = Capture("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                                  " -of default=nw=1:nk=1 '" + file.string() + "'");
  return out.empty() ? -1 : std::stod(out);
}

// The video's frame timestamps in its time base, which must be the refresh's: 1796/125875 s.
std::vector<std::int64_t> VideoTimes(const fs::path& file) {
  EXPECT_EQ(Capture("ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 '" +
                    file.string() + "'"),
            "1/125875\n");
  const std::string out =
      Capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + file.string() + "'");
  std::vector<std::int64_t> times;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t nl = std::min(out.find('\n', at), out.size());
    if (nl > at) times.push_back(std::stoll(out.substr(at, nl - at)));
    at = nl + 1;
  }
  std::sort(times.begin(), times.end());
  return times;
}

// A picture goes in once and lasts until the next: fewer frames than slots, every one on a slot
// of the timeline, the first on slot 0 and the last on the last slot.
void ExpectFramesOnSlots(const fs::path& file, std::int64_t slots) {
  const std::vector<std::int64_t> times = VideoTimes(file);
  ASSERT_FALSE(times.empty());
  EXPECT_LT(static_cast<std::int64_t>(times.size()), slots);
  for (std::int64_t t : times) EXPECT_EQ(t % 1796, 0) << t;
  EXPECT_EQ(times.front(), 0);
  EXPECT_EQ(times.back(), (slots - 1) * 1796);
}

struct Counts {
  int checked = 0, text = 0, graphics = 0;
};

// Decodes a lossless 720x540 recording whose slot 0 is refresh `first` at one frame per slot (as
// a player shows it) and takes each source pixel back from the centre of its block: each slot
// must be the last frame seen by then.
Counts CheckFrames(const fs::path& file, const std::vector<Seen>& seen, std::int64_t first, std::int64_t slots) {
  Counts counts;
  EXPECT_FALSE(seen.empty());
  const std::string raw = Capture("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt bgr0 -");
  const std::size_t frame_bytes = 720 * 540 * 4;
  EXPECT_EQ(raw.size(), frame_bytes * static_cast<std::size_t>(slots));
  if (raw.size() != frame_bytes * static_cast<std::size_t>(slots)) return counts;
  std::size_t next = 0;  // the first seen frame not yet on screen
  for (std::int64_t slot = 0; slot < slots; ++slot) {
    while (next < seen.size() && seen[next].slot <= first + slot) ++next;
    if (next == 0) continue;  // before the first latch the video shows what was there before
    const Seen& want = seen[next - 1];
    const auto* px = reinterpret_cast<const std::uint32_t*>(raw.data() + frame_bytes * slot);
    std::vector<std::uint32_t> back(static_cast<std::size_t>(want.width) * want.height);
    for (int sy = 0; sy < want.height; ++sy) {
      const int y = static_cast<int>((2LL * sy + 1) * 540 / (2LL * want.height));
      for (int sx = 0; sx < want.width; ++sx) {
        const int x = static_cast<int>((2LL * sx + 1) * 720 / (2LL * want.width));
        back[static_cast<std::size_t>(sy) * want.width + sx] = px[y * 720 + x];
      }
    }
    EXPECT_EQ(Fnv(back.data(), back.size()), want.hash) << "slot " << slot;
    if (Fnv(back.data(), back.size()) != want.hash) return counts;
    (want.height == 400 ? counts.text : counts.graphics)++;
    ++counts.checked;
  }
  return counts;
}

TEST(Recorder, ShortRunHasBothStreamsAtItsLengthAndEveryLatchedFrame) {
  const fs::path dir = Fresh("kv_recorder");
  const fs::path file = dir / "run.mp4";
  // Past the loading screen into the first scene: text frames, then mode 13h with music.
  auto options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--keys", "2", "--max-seconds", "3.5", "--record",
                        file.string(), "--record-lossless", "--record-height", "540"});
  ASSERT_TRUE(options);
  Watcher watcher;
  EXPECT_EQ(host::Run(*options, watcher), host::kExitTimeLimit);
  ASSERT_TRUE(fs::exists(file));
  // Only the recording is left in the directory: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  const std::int64_t slots = host::VideoSlotsFor(3'500'000'000);
  ExpectFramesOnSlots(file, slots);
  EXPECT_EQ(Probe(file, "v:0", "width"), 720);
  EXPECT_EQ(Probe(file, "v:0", "height"), 540);
  EXPECT_NEAR(Probe(file, "v:0", "duration"), static_cast<double>(slots) * 1796 / 125875, 0.002);
  EXPECT_NEAR(Probe(file, "a:0", "duration"), 3.5, 0.025);
  EXPECT_EQ(Probe(file, "a:0", "sample_rate"), 44100);
  // Both streams start at emulated time 0 (the encoder's priming is cut by the container).
  EXPECT_EQ(Probe(file, "v:0", "start_time"), 0);
  EXPECT_EQ(Probe(file, "a:0", "start_time"), 0);

  const Counts counts = CheckFrames(file, watcher.seen, 0, slots);
  EXPECT_GE(counts.checked, slots - 1);
  EXPECT_GT(counts.text, 60);
  EXPECT_GT(counts.graphics, 30);
}

TEST(Recorder, FromASceneStartsThereInSync) {
  // The run ahead to scene 2 is left out: the video starts at the refresh the scene starts in,
  // with the frame on screen then, and the sound starts with it.
  const fs::path dir = Fresh("kv_recorder_from");
  const fs::path file = dir / "run.mp4";
  auto options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--from-scene", "2", "--max-seconds", "13",
                        "--record", file.string(), "--record-lossless", "--record-height", "540"});
  ASSERT_TRUE(options);
  Watcher watcher;
  EXPECT_EQ(host::Run(*options, watcher), host::kExitTimeLimit);
  ASSERT_GT(watcher.attached_at, 5'000'000'000);
  const std::int64_t first = host::VideoSlotAt(watcher.attached_at);
  const std::int64_t slots = host::VideoSlotsFor(13'000'000'000) - first;
  ExpectFramesOnSlots(file, slots);
  EXPECT_NEAR(Probe(file, "a:0", "duration"), 13.0 - static_cast<double>(first) * 1796 / 125875, 0.025);
  EXPECT_EQ(Probe(file, "a:0", "start_time"), 0);
  const Counts counts = CheckFrames(file, watcher.seen, first, slots);
  EXPECT_GE(counts.checked, slots - 1);
  // The music plays from the first second on.
  const std::string pcm = Capture("ffmpeg -v error -i '" + file.string() + "' -t 1 -f s16le -ac 1 -");
  double energy = 0;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto v =
        static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) | static_cast<unsigned char>(pcm[i + 1]) << 8);
    energy += static_cast<double>(v) * v;
  }
  EXPECT_GT(energy / std::max<std::size_t>(pcm.size() / 2, 1), 1e4);
}

TEST(Recorder, EncodedColoursAreTheFramesColours) {
  // The default recording (YUV 4:2:0, limited-range BT.709, lossy): the last frame decoded back
  // to RGB at the centre of each source pixel is close to what the card showed.
  const fs::path dir = Fresh("kv_recorder_yuv");
  const fs::path file = dir / "run.mp4";
  auto options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--keys", "2", "--max-seconds", "8", "--record",
                        file.string(), "--record-height", "540"});
  ASSERT_TRUE(options);
  struct Last : host::FrontEnd {
    pc::vga::Frame frame;
    void OnFrame(const pc::vga::Frame& f) override { frame = f; }
  } last;
  EXPECT_EQ(host::Run(*options, last), host::kExitTimeLimit);
  ASSERT_EQ(last.frame.width, 320);
  const std::string raw =
      Capture("ffmpeg -v error -sseof -0.05 -i '" + file.string() + "' -f rawvideo -pix_fmt bgr0 -");
  const std::size_t frame_bytes = 720 * 540 * 4;
  ASSERT_GE(raw.size(), frame_bytes);
  const auto* px = reinterpret_cast<const std::uint32_t*>(raw.data() + raw.size() - frame_bytes);
  double error[3] = {0, 0, 0};
  const int w = last.frame.width, h = last.frame.height;
  for (int sy = 0; sy < h; ++sy) {
    const int y = static_cast<int>((2LL * sy + 1) * 540 / (2LL * h));
    for (int sx = 0; sx < w; ++sx) {
      const int x = static_cast<int>((2LL * sx + 1) * 720 / (2LL * w));
      const std::uint32_t want = last.frame.pixels[static_cast<std::size_t>(sy) * w + sx];
      const std::uint32_t got = px[y * 720 + x];
      for (int c = 0; c < 3; ++c) {
        error[c] += std::abs(static_cast<int>(want >> (8 * c) & 0xFF) - static_cast<int>(got >> (8 * c) & 0xFF));
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    // About 1 when right; a full-range luma or swapped chroma gives 7 to 13.
    EXPECT_LT(error[c] / (w * h), 4.0) << "channel " << c;
  }
}

TEST(Recorder, FailureLeavesNoFileAndBadTargetsAreRefused) {
  const fs::path dir = Fresh("kv_recorder_fail");
  // A disk that fills up during the run (a file size limit of 256 KiB, hit within the first
  // second): the run goes on, the recording fails with the reason, nothing is left.
  const ShellResult r =
      Shell("trap '' XFSZ; ulimit -f 256; exec '" + std::string(KV_BINARY_DIR) + "/kelvoran' --headless --data-dir '" +
            KV_TEST_DATA_DIR + "' --keys 2 --max-seconds 3 --record-height 540 --record '" +
            (dir / "run.mp4").string() + "'");
  EXPECT_EQ(r.code, host::kExitOutput);
  EXPECT_NE(r.out.find("File too large; no recording written"), std::string::npos) << r.out;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);

  host::FrontEnd none;
  std::optional<host::Options> options;
  options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--max-seconds", "0.2", "--record",
                   (dir / "missing" / "run.mp4").string()});
  ASSERT_TRUE(options);
  EXPECT_EQ(host::Run(*options, none), host::kExitOutput);
  // A name no container answers to is a bad command line.
  std::string error;
  const std::string txt = (dir / "run.txt").string();
  std::vector<const char*> argv{"kelvoran", "--record", txt.c_str()};
  EXPECT_FALSE(host::ParseOptions(3, argv.data(), error));
  EXPECT_NE(error.find("want a .mp4, .mkv or .mov file name"), std::string::npos) << error;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

TEST(Recorder, HoldsTheScreenTheProgramEndedOn) {
  // Without XMS the program stops at once with its report on the DOS screen; the video keeps
  // showing it for three seconds after the end.
  const fs::path dir = Fresh("kv_recorder_hold");
  auto options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--no-xms", "--record",
                        (dir / "end.mp4").string(), "--record-height", "540"});
  ASSERT_TRUE(options);
  host::FrontEnd none;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(host::Run(*options, none), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The program's report is printed once: the run measured first for the estimate is silent.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::size_t report = out.find("No XMS driver found.");
  EXPECT_NE(report, std::string::npos) << out;
  EXPECT_EQ(out.find("No XMS driver found.", report + 1), std::string::npos) << out;
  const double video = Probe(dir / "end.mp4", "v:0", "duration");
  EXPECT_GT(video, 3.0);
  EXPECT_LT(video, 4.5);
  EXPECT_NEAR(Probe(dir / "end.mp4", "a:0", "duration"), video, 0.03);
  // The length it announced before it started is the file's, to the refresh (a picture that stays
  // on screen is one frame in the file, so the file's length counts the refreshes).
  const long long frames = std::llround(video * host::kVideoRateNum / host::kVideoRateDen);
  const std::string announced = "end.mp4: " + std::to_string(static_cast<int>(video) / 60) + ":0" +
                                std::to_string(static_cast<int>(video) % 60) + ".";
  EXPECT_NE(err.find(announced), std::string::npos) << err;
  EXPECT_NE(err.find(" of video (" + std::to_string(frames) + " frames)"), std::string::npos) << err;
  EXPECT_NE(err.find("recording end.mp4: "), std::string::npos) << err;  // the progress, with no --expect-seconds
}

TEST(Recorder, WithoutAWindowTheRecordingRunsHeadless) {
  const fs::path dir = Fresh("kv_recorder_nowin");
  const ShellResult r =
      Shell(std::string("SDL_VIDEODRIVER=no_such_driver '") + KV_BINARY_DIR + "/kelvoran' --data-dir '" +
            KV_TEST_DATA_DIR + "' --max-seconds 0.5 --record-height 540 --record '" + (dir / "run.mp4").string() + "'");
  EXPECT_EQ(r.code, host::kExitTimeLimit);
  EXPECT_NE(r.out.find("; recording headless"), std::string::npos) << r.out;
  EXPECT_NEAR(Probe(dir / "run.mp4", "v:0", "duration"), 0.5, 0.02);
}

// Every scene is a chapter named after it, from its start in the scene log to the next one's
// (the last to the end): in both containers, and counted from the video's start when the
// recording starts at a scene.
TEST(Recorder, EveryRecordingHasAChapterPerScene) {
  const fs::path dir = Fresh("kv_recorder_chapters");
  struct Case {
    const char* file;
    std::vector<std::string> more;
    std::size_t chapters;
    bool at_scene;  // the video starts at the first of them
  };
  for (const Case& c :
       {Case{"show.mkv", {"--keys", "2"}, 21, false}, Case{"end.mp4", {"--from-scene", "20"}, 2, true}}) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir / c.file, log = dir / (std::string(c.file) + ".scenes");
    std::vector<std::string> args{
        "--headless", "--data-dir",  KV_TEST_DATA_DIR, "--record",         file.string(), "--record-height",
        "540",        "--scene-log", log.string(),     "--record-quality", "share"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto options = Parse(args);
    ASSERT_TRUE(options);
    host::FrontEnd none;
    ASSERT_EQ(host::Run(*options, none), 0);
    // The scenes from the log (not the closing "Shutdown" entry), from the first one recorded.
    std::vector<std::pair<double, std::string>> scenes;
    std::ifstream in(log);
    double at;
    std::string name;
    while (in >> at >> name) {
      if (name != "Shutdown") scenes.emplace_back(at, host::SceneTitle(name));
    }
    ASSERT_GE(scenes.size(), c.chapters);
    scenes.erase(scenes.begin(), scenes.end() - static_cast<std::ptrdiff_t>(c.chapters));
    const double origin =
        c.at_scene
            ? static_cast<double>(host::VideoSlotAt(static_cast<pc::Nanos>(scenes.front().first * 1e9))) * 1796 / 125875
            : 0.0;
    const double length =
        std::stod(Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'"));
    const std::string out = Capture(
        "ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title "
        "-of csv=p=0 '" +
        file.string() + "'");
    std::vector<std::string> lines;
    for (std::size_t from = 0, nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
      lines.push_back(out.substr(from, nl - from));
    }
    ASSERT_EQ(lines.size(), c.chapters) << out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double start = std::stod(lines[i]);
      const std::size_t comma = lines[i].find(',');
      const double end = std::stod(lines[i].substr(comma + 1));
      // The scene the video starts with has it from the first frame on.
      EXPECT_NEAR(start, i == 0 && c.at_scene ? 0 : scenes[i].first - origin, 0.0011) << lines[i];
      // The last ends with the video (the sound's last encoded frame may last a little longer).
      if (i + 1 < lines.size()) {
        EXPECT_NEAR(end, scenes[i + 1].first - origin, 0.0011) << lines[i];
      } else {
        EXPECT_NEAR(end, length, 0.03) << lines[i];
      }
      EXPECT_EQ(lines[i].substr(lines[i].find(',', comma + 1) + 1), scenes[i].second);
    }
  }
}

TEST(Recorder, OptionsAreChecked) {
  for (const char* bad : {"100", "539", "2161", "x"}) {
    std::vector<const char*> argv{"kelvoran", "--record-height", bad};
    std::string error;
    EXPECT_FALSE(host::ParseOptions(3, argv.data(), error)) << bad;
    EXPECT_NE(error.find("--record-height"), std::string::npos);
  }
  int w = 0, h = 0;
  host::RecordSize(1080, w, h);
  EXPECT_EQ(w, 1440);
  EXPECT_EQ(h, 1080);
  // One slot per refresh of 14.268 ms, counted from emulated time 0.
  EXPECT_EQ(host::VideoSlotAt(14'268'000), 0);
  EXPECT_EQ(host::VideoSlotAt(14'269'000), 1);
  EXPECT_EQ(host::VideoSlotsFor(1'000'000'000), 71);
  EXPECT_EQ(host::VideoSlotsFor(0), 0);
}

TEST(Wav, LengthIsTheRunsEmulatedTimeToTheSample) {
  const fs::path dir = Fresh("kv_wav");
  for (const char* keys : {"2", "enter"}) {
    auto options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--keys", keys, "--max-seconds", "4", "--wav",
                          (dir / "run.wav").string()});
    ASSERT_TRUE(options);
    host::FrontEnd none;
    EXPECT_EQ(host::Run(*options, none), host::kExitTimeLimit);
    std::ifstream in(dir / "run.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 176400u * 4) << keys;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // With music the card plays; without, the file is silence of the same length.
    bool any = false;
    for (std::size_t i = 44; i < bytes.size(); ++i) any |= bytes[i] != 0;
    EXPECT_EQ(any, std::string(keys) == "2") << keys;
  }
}

TEST(Wav, OnlyTheDigitOfTheFittedCardPlaysMusic) {
  // Card at 230h: digit 3 plays the show with music; digit 2 finds no chip and the program ends
  // in its sound-card state after loading every picture.
  const fs::path dir = Fresh("kv_wav_port");
  for (const char* digit : {"3", "2"}) {
    auto options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--awe-port", "230", "--keys", digit,
                          "--max-seconds", "4", "--wav", (dir / "run.wav").string()});
    ASSERT_TRUE(options);
    host::FrontEnd none;
    testing::internal::CaptureStdout();
    const int code = host::Run(*options, none);
    const std::string out = testing::internal::GetCapturedStdout();
    std::ifstream in(dir / "run.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool any = false;
    for (std::size_t i = 44; i < bytes.size(); ++i) any |= bytes[i] != 0;
    if (std::string(digit) == "3") {
      EXPECT_EQ(code, host::kExitTimeLimit);
      EXPECT_TRUE(any) << "music";
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_NE(out.find("SB AWE32 sound card detection error."), std::string::npos) << out;
      EXPECT_FALSE(any);
    }
  }
}

// Frames for the contact sheet: 320x200 of one colour, with something drawn on it.
pc::vga::Frame SheetFrame(pc::Nanos t, std::uint32_t colour, const std::function<std::uint32_t(int, int)>& draw = {}) {
  pc::vga::Frame f;
  f.width = 320;
  f.height = 200;
  f.time_ns = t;
  f.pixels.assign(320 * 200, colour);
  if (draw) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (const std::uint32_t c = draw(x, y)) f.pixels[static_cast<std::size_t>(y) * 320 + x] = c;
  }
  return f;
}

TEST(ContactSheet, TheMostTellingFrameByWhatIsOnScreen) {
  std::uint32_t seed = 1;
  auto noise = [&](int, int) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 1 ? 0xE0E0E0u : 0x101010u;
  };
  auto picture = [](int x, int y) {  // a few bold shapes in several colours
    if ((x - 100) * (x - 100) + (y - 100) * (y - 100) < 50 * 50) return 0xC04020u;
    if (x > 200 && x < 290 && y > 40 && y < 160) return 0x2060C0u;
    return y > 150 ? 0x406020u : 0u;
  };
  auto caption = [](int x, int y) {  // a line of small letters: strokes in one band of rows
    return y >= 90 && y < 106 && x >= 110 && x < 210 && (x % 4) < 2 && y % 8 < 6 ? 0xF0F0F0u : 0u;
  };
  auto speck = [](int x, int y) { return x >= 158 && x < 162 && y >= 98 && y < 102 ? 0x808080u : 0u; };
  auto ring = [](int x, int y) {  // a faint thin ring
    const int d = (x - 160) * (x - 160) + (y - 100) * (y - 100) * 4;
    return d > 118 * 118 && d < 122 * 122 ? 0x202848u : 0u;
  };
  // Plain noise tells less than a clear picture, a caption more than a faint ring or a speck,
  // and an empty frame nothing.
  const double p = host::Telling(SheetFrame(0, 0x303030, picture));
  EXPECT_GT(p, host::Telling(SheetFrame(0, 0, noise)));
  const double c = host::Telling(SheetFrame(0, 0, caption));
  EXPECT_GT(c, host::Telling(SheetFrame(0, 0, ring)));
  EXPECT_GT(c, host::Telling(SheetFrame(0, 0, speck)));
  EXPECT_EQ(host::Telling(SheetFrame(0, 0x123456)), 0);

  // The sheet: each scene's best sample (every quarter second), not a fixed moment.
  host::ContactSheet sheet;
  const pc::Nanos s = pc::kNanosPerSecond;
  sheet.OnScene("ShakingPicture", 0);
  sheet.OnFrame(SheetFrame(s / 8, 0x303030, picture));  // before the first sample: not seen
  sheet.OnFrame(SheetFrame(s / 4, 0, noise));
  sheet.OnFrame(SheetFrame(s / 2, 0x303030, picture));
  sheet.OnFrame(SheetFrame(s / 2 + s / 8, 0xFFFFFF));  // between samples: not seen
  sheet.OnFrame(SheetFrame(3 * s, 0, noise));
  sheet.OnScene("ZoomingPictures", 4 * s);
  sheet.OnFrame(SheetFrame(4 * s + s / 4, 0, speck));
  sheet.OnFrame(SheetFrame(4 * s + s, 0, caption));
  sheet.OnFrame(SheetFrame(4 * s + 3 * s, 0, ring));
  sheet.OnScene("Shutdown", 8 * s);
  sheet.OnFrame(SheetFrame(9 * s, 0xFFFFFF));  // after the last scene
  ASSERT_EQ(sheet.scenes(), 3u);
  const host::Image img = sheet.Compose();
  ASSERT_EQ(img.width, 8 + 2 * (320 + 8));
  auto at = [&](int x, int y) { return img.pixels[static_cast<std::size_t>(y) * img.width + x]; };
  EXPECT_EQ(at(8 + 100, 8 + 120), 0xC04020u);     // the circle of the picture
  EXPECT_EQ(at(8 + 320 + 8 + 160, 8 + 4), 0u);    // the caption's black, not the ring
  EXPECT_NE(at(8 + 320 + 8 + 160, 8 + 118), 0u);  // and its letters
  // The label row under the first cell has text in it.
  bool text = false;
  for (int x = 8; x < 8 + 200; ++x) {
    for (int y = 8 + 240 + 4; y < 8 + 240 + 20; ++y) text |= at(x, y) == 0xE0E0E0u;
  }
  EXPECT_TRUE(text);
  EXPECT_EQ(host::SceneTitle("ScrollingMonologue"), "Scrolling monologue");
  // With no scene there is no sheet, and nothing is left at its name.
  std::string error;
  const fs::path dir = Fresh("kv_sheet_empty");
  host::ContactSheet empty;
  ASSERT_TRUE(empty.Open(dir / "x.png", error)) << error;
  EXPECT_FALSE(empty.Finish(0, error));
  EXPECT_NE(error.find("no scene was shown"), std::string::npos) << error;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

TEST(ContactSheet, PrefersAFrameTheNextRefreshStillShows) {
  // Samples fall every quarter second; the refresh after each (1/70 s later) shows whether the
  // sample was held. A busier frame that passes at once (a torn frame, a flash) loses to a held
  // one, a held one in cycled colours counts as held, and a scene whose held frames tell far
  // less than a passing one shows the passing one.
  auto bars = [](std::uint32_t a, std::uint32_t b) {  // a picture of bold bars
    return [=](int x, int y) { return (x / 40 + y / 50) % 2 ? a : b; };
  };
  auto busy = [&](int x, int y) {  // the same bars with a square of a third colour: a little more
    return x >= 160 && x < 200 && y >= 50 && y < 100 ? 0x40C040u : bars(0xC04020u, 0x2060C0u)(x, y);
  };

  const pc::Nanos s = pc::kNanosPerSecond, refresh = s / 70;
  const double held = host::Telling(SheetFrame(0, 0, bars(0xC04020u, 0x2060C0u))),
               passing = host::Telling(SheetFrame(0, 0, busy));
  ASSERT_GT(passing, held);
  ASSERT_GT(held, 0.6 * passing);
  host::ContactSheet sheet;
  sheet.OnScene("Donuts", 0);
  sheet.OnFrame(SheetFrame(s / 4, 0, bars(0xC04020u, 0x2060C0u)));
  sheet.OnFrame(SheetFrame(s / 4 + refresh, 0, bars(0xC04020u, 0x2060C0u)));  // held
  sheet.OnFrame(SheetFrame(s / 2, 0, busy));
  sheet.OnFrame(SheetFrame(s / 2 + refresh, 0, bars(0xC04020u, 0x2060C0u)));  // gone at once
  sheet.OnScene("ColourCycledPictures", s);
  sheet.OnFrame(SheetFrame(s + s / 4, 0, busy));
  sheet.OnFrame(SheetFrame(s + s / 4 + refresh, 0, bars(0x808080u, 0x404040u)));  // gone
  sheet.OnFrame(SheetFrame(s + s / 2, 0, bars(0x20A020u, 0xA02020u)));
  sheet.OnFrame(SheetFrame(s + s / 2 + refresh, 0, bars(0xA02020u, 0x20A020u)));  // cycled: held
  sheet.OnScene("LineFans", 2 * s);
  sheet.OnFrame(SheetFrame(2 * s + s / 4, 0x101010, [](int x, int y) { return x < 4 && y < 4 ? 0x111111u : 0u; }));
  sheet.OnFrame(SheetFrame(2 * s + s / 4 + refresh, 0x101010));  // a held speck tells nothing
  sheet.OnFrame(SheetFrame(2 * s + s / 2, 0, busy));
  sheet.OnFrame(SheetFrame(2 * s + s / 2 + refresh, 0));
  sheet.OnScene("Shutdown", 3 * s);
  const host::Image img = sheet.Compose();
  auto at = [&](int cell, int x, int y) {
    return img.pixels[static_cast<std::size_t>(8 + y) * img.width + 8 + cell * (320 + 8) + x];
  };
  EXPECT_EQ(at(0, 20, 20), 0x2060C0u);  // the held bars, not the busier frame
  EXPECT_EQ(at(1, 20, 20), 0xA02020u);  // the bars whose colours then swapped
  EXPECT_EQ(at(2, 170, 70), 0x40C040u);
}

// A run cut short ends without the closing screen, so no refresh follows the last sample: the
// sheet still shows it. Cut between the first sample of the first scene and the next refresh,
// the sheet is the one that sample makes, its tile included.
TEST(ContactSheet, ARunCutShortKeepsTheSampleItEndedOn) {
  // Where the first scene starts and its first sample (a quarter second in) with the refresh after.
  struct FirstSample : host::FrontEnd {
    std::vector<std::pair<std::string, pc::Nanos>> scenes;
    std::vector<pc::vga::Frame> frames;
    void OnScene(std::string_view name, pc::Nanos now) override { scenes.emplace_back(name, now); }
    void OnFrame(const pc::vga::Frame& f) override {
      if (!scenes.empty() && frames.size() < 2 && f.time_ns - scenes.front().second >= pc::kNanosPerSecond / 4)
        frames.push_back(f);
    }
  } first;
  auto options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--keys", "enter", "--max-seconds", "10"});
  ASSERT_TRUE(options);
  EXPECT_EQ(host::Run(*options, first), host::kExitTimeLimit);
  ASSERT_EQ(first.frames.size(), 2u);
  const pc::vga::Frame& sample = first.frames[0];
  const pc::Nanos cut = (sample.time_ns + first.frames[1].time_ns) / 2;
  ASSERT_GE(first.scenes.size(), 1u);
  ASSERT_TRUE(first.scenes.size() == 1 || first.scenes[1].second > cut) << first.scenes[1].first;

  const fs::path dir = Fresh("kv_sheet_cut");
  options = Parse({"--headless", "--data-dir", KV_TEST_DATA_DIR, "--keys", "enter", "--contact-sheet",
                   (dir / "sheet.png").string()});
  ASSERT_TRUE(options);
  options->max_seconds = static_cast<double>(cut) / 1e9;
  host::FrontEnd none;
  EXPECT_EQ(host::Run(*options, none), host::kExitTimeLimit);

  host::ContactSheet expected;
  expected.OnScene(first.scenes.front().first, first.scenes.front().second);
  expected.OnFrame(sample);
  expected.OnFrame(first.frames[1]);  // judges the sample; the sheet's only one
  const host::Image want = expected.Compose();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "sheet.png").c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(static_cast<int>(image.width), want.width);
  ASSERT_EQ(static_cast<int>(image.height), want.height);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < want.pixels.size(); ++i) {
    const std::uint32_t got = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    differ += got != want.pixels[i];
  }
  EXPECT_EQ(differ, 0u) << "of " << want.pixels.size() << " pixels";
  fs::remove_all(dir);
}

}  // namespace
