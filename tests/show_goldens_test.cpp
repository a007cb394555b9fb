// The show's goldens: what it shows at named moments, with music and without, the data file and
// the show's sound, compared with tests/goldens.txt. A change to that file is a deliberate one
// that says why the show changed; scripts/update-goldens.sh writes it (KV_UPDATE_GOLDENS=1 makes
// these tests rewrite their lines instead of comparing).
//
// A moment is NAME+SECONDS: that long after the scene NAME starts (its line in the scene log),
// or after the start of the run for "Start", or after "Shutdown". Its frame is the one on screen
// then, the last one latched at or before it, as --screenshot takes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldens = fs::path(KV_SOURCE_DIR) / "tests" / "goldens.txt";

bool Updating() {
  const char* v = std::getenv("KV_UPDATE_GOLDENS");
  return v && *v && std::string(v) != "0";
}

std::string Quote(const fs::path& p) {
  std::string quoted = "'";
  quoted += p.string();
  quoted += "'";
  return quoted;
}

// The SHA-256 of a file, by coreutils.
std::string Sha256(const fs::path& file) {
  const ShellResult r = Shell("sha256sum " + Quote(file));
  return r.code == 0 ? r.out.substr(0, r.out.find(' ')) : "unreadable";
}

// tests/goldens.txt: "key value" lines for the files, "moment music silent" lines for frames,
// comments kept as they are.
struct Goldens {
  std::vector<std::string> lines;

  static Goldens Load() {
    Goldens g;
    std::ifstream in(kGoldens);
    for (std::string line; std::getline(in, line);) g.lines.push_back(line);
    return g;
  }
  void Save() const {
    const fs::path part = kGoldens.string() + ".part";
    {
      std::ofstream out(part, std::ios::trunc);
      for (const auto& l : lines) out << l << '\n';
    }
    fs::rename(part, kGoldens);
  }
  static std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    return f;
  }
  // The value of a "key value" line, or "" when there is none.
  std::string Value(const std::string& key) const {
    for (const auto& l : lines) {
      const auto f = Fields(l);
      if (f.size() == 2 && f[0] == key) return f[1];
    }
    return "";
  }
  void SetValue(const std::string& key, const std::string& value) {
    for (auto& l : lines) {
      const auto f = Fields(l);
      if (f.size() == 2 && f[0] == key) {
        l = key + " " + value;
        return;
      }
    }
    lines.push_back(key + " " + value);
  }
  // Indices of the moment lines: a NAME+SECONDS first field.
  std::vector<std::size_t> Moments() const {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto f = Fields(lines[i]);
      if (!f.empty() && f[0][0] != '#' && f[0].find('+') != std::string::npos) at.push_back(i);
    }
    return at;
  }
};

struct Frame {
  std::int64_t time_us;
  std::string hash;
};

struct ShowRun {
  int code = -1;
  std::string out;
  std::vector<Frame> frames;                                 // in time order
  std::vector<std::pair<std::string, std::int64_t>> scenes;  // name, start in microseconds
  std::int64_t end_us = 0;                                   // the last frame's time
  fs::path wav;
};

std::int64_t Micros(const std::string& seconds) {
  const auto dot = seconds.find('.');
  std::int64_t whole = std::stoll(seconds.substr(0, dot));
  std::string frac = dot == std::string::npos ? "" : seconds.substr(dot + 1);
  frac.resize(6, '0');
  return whole * 1'000'000 + std::stoll(frac);
}

// Plays the whole show headless with the launcher, as a user would, and reads its logs.
ShowRun Play(bool music, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("goldens-" + tag);
  fs::remove_all(dir);
  fs::create_directories(dir);
  ShowRun run;
  run.wav = dir / "show.wav";
  const ShellResult r =
      Shell(Quote(fs::path(KV_BINARY_DIR) / "kelvoran") + " --headless --data-dir " + Quote(KV_TEST_DATA_DIR) +
            " --keys " + (music ? "2" : "enter") + " --frame-log " + Quote(dir / "frames.txt") + " --scene-log " +
            Quote(dir / "scenes.txt") + (music ? " --wav " + Quote(run.wav) : std::string()));
  run.code = r.code;
  run.out = r.out;
  std::ifstream frames(dir / "frames.txt");
  for (std::string t, mode, hash; frames >> t >> mode >> hash;) run.frames.push_back({Micros(t), hash});
  if (!run.frames.empty()) run.end_us = run.frames.back().time_us;
  std::ifstream scenes(dir / "scenes.txt");
  for (std::string t, name; scenes >> t >> name;) run.scenes.emplace_back(name, Micros(t));
  return run;
}

// The hash of the frame on screen at a moment, or a reason it has none.
std::string HashAt(const ShowRun& run, const std::string& moment) {
  const auto plus = moment.find('+');
  const std::string name = moment.substr(0, plus);
  std::int64_t start = -1, next = run.end_us;
  if (name == "Start") {
    start = 0;
    next = run.scenes.empty() ? run.end_us : run.scenes.front().second;
  }
  for (std::size_t i = 0; i < run.scenes.size() && start < 0; ++i) {
    if (run.scenes[i].first != name) continue;
    start = run.scenes[i].second;
    if (i + 1 < run.scenes.size()) next = run.scenes[i + 1].second;
  }
  if (start < 0) return "no-such-scene";
  const std::int64_t at = start + Micros(moment.substr(plus + 1));
  if (at >= next) return "past-the-scene";
  std::string hash = "before-the-first-frame";
  for (const Frame& f : run.frames) {
    if (f.time_us > at) break;
    hash = f.hash;
  }
  return hash;
}

// Compares (or rewrites) one column of the moment lines: 1 with music, 2 without.
void CheckMoments(bool music) {
  const ShowRun run = Play(music, music ? "music" : "silent");
  ASSERT_EQ(run.code, 0) << run.out;
  ASSERT_FALSE(run.frames.empty());
  Goldens g = Goldens::Load();
  const auto moments = g.Moments();
  ASSERT_FALSE(moments.empty()) << kGoldens << " lists no moments";
  const std::size_t column = music ? 1 : 2;
  std::string wrong;
  int differ = 0;
  for (const std::size_t i : moments) {
    auto f = Goldens::Fields(g.lines[i]);
    f.resize(3, "-");
    const std::string now = HashAt(run, f[0]);
    if (Updating()) {
      f[column] = now;
      g.lines[i] = f[0] + " " + f[1] + " " + f[2];
    } else if (now != f[column]) {
      ++differ;
      wrong += "  " + f[0] + ": " + now + " where the golden is " + f[column] + "\n";
    }
  }
  if (music) {
    const std::string wav = Sha256(run.wav);
    if (Updating()) {
      g.SetValue("wav", wav);
    } else if (wav != g.Value("wav")) {
      wrong += "  the show's WAV: " + wav + " where the golden is " + g.Value("wav") + "\n";
    }
  }
  if (Updating()) {
    g.Save();
    return;
  }
  EXPECT_TRUE(wrong.empty()) << "The show " << (music ? "with" : "without")
                             << " music differs from tests/goldens.txt at " << differ << " of " << moments.size()
                             << " moments (scene+seconds):\n"
                             << wrong
                             << "If the change is meant, run scripts/update-goldens.sh and say in the commit why the "
                                "show changed.";
}

TEST(Goldens, DataFile) {
  const std::string now = Sha256(fs::path(KV_TEST_DATA_DIR) / "kelvoran.dat");
  Goldens g = Goldens::Load();
  if (Updating()) {
    g.SetValue("datafile", now);
    g.Save();
    return;
  }
  EXPECT_EQ(now, g.Value("datafile")) << "kelvoran.dat differs from its golden SHA-256 in tests/goldens.txt";
}

TEST(Goldens, ShowWithMusic) { CheckMoments(true); }

TEST(Goldens, ShowWithoutMusic) { CheckMoments(false); }

// The lookup itself: a moment resolves against its own scene and refuses one past its end.
TEST(Goldens, MomentsResolveWithinTheirScene) {
  ShowRun run;
  run.frames = {{0, "a"}, {1'000'000, "b"}, {2'000'000, "c"}, {3'000'000, "d"}};
  run.scenes = {{"One", 1'500'000}, {"Shutdown", 2'500'000}};
  run.end_us = 3'000'000;
  const struct {
    const char* moment;
    const char* hash;
  } cases[] = {
      {"Start+0.000", "a"},
      {"Start+1.2", "b"},
      {"Start+1.5", "past-the-scene"},
      {"One+0.5", "c"},
      {"One+0.499999", "b"},
      {"One+1.0", "past-the-scene"},
      {"Shutdown+0.4", "c"},
      {"Shutdown+0.5", "past-the-scene"},
      {"Nowhere+1", "no-such-scene"},
  };
  for (const auto& c : cases) EXPECT_EQ(HashAt(run, c.moment), c.hash) << c.moment;
}

}  // namespace
