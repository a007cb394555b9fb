// The show's goldens, compared with tests/goldens.txt: the data file, the frames on screen at
// named moments (with music and without), every frame of every part of the run, the scene log and
// the sound of every scene. A change to that file is a deliberate one that says why the show
// changed; scripts/update-goldens.sh writes it (KV_UPDATE_GOLDENS=1 makes these tests rewrite their
// lines instead of comparing, and refuse to write anything that is not a hash).
//
// A part of the run is the loading screen (Start, from the run's start), a scene (from its line in
// the scene log) or Shutdown (the closing screen and the exit report, to the last frame). A moment
// is NAME+SECONDS: that long into part NAME, or End+0 for the run's last frame. Its frame is the
// one on screen then, the last one latched at or before it, as --screenshot takes it.
//
// Each part's frames are pinned as one hash per second of the part: the hash of its frame-log
// lines with their times counted from the part's start. So a change of a few frames anywhere
// fails, and the failure names the part and the second it starts in; a shift of every later
// scene shows only in the scene log's hash, so the failure points at the scene that moved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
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

// 64-bit FNV-1a, written as 16 hex digits (the frame log's width), or folded to 8 for the
// per-second hashes.
struct Fnv {
  std::uint64_t h = 14695981039346656037ull;
  void Add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  void Add(const std::string& s) { Add(s.data(), s.size()); }
  std::string Hex16() const {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
  }
  std::string Hex8() const {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08" PRIx32, static_cast<std::uint32_t>(h ^ (h >> 32)));
    return buf;
  }
};

// A value the goldens may hold: a hash of lowercase hex digits, 8 (a second's frames), 16 (a frame,
// a part of the run) or 64 (a file's SHA-256).
bool IsHash(const std::string& v) {
  if (v.size() != 8 && v.size() != 16 && v.size() != 64) return false;
  for (const char c : v) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  return f;
}

std::string Join(const std::vector<std::string>& f) {
  std::string line;
  for (const auto& w : f) line += (line.empty() ? "" : " ") + w;
  return line;
}

// tests/goldens.txt as lines. Values are found by the fields that name them (a key such as
// "datafile", or "frames SCENE music"); comments are kept as they are.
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
  // The fields after the key of the line that starts with KEY, or none.
  std::vector<std::string> Values(const std::vector<std::string>& key) const {
    for (const auto& l : lines) {
      const auto f = Fields(l);
      if (f.size() > key.size() && std::equal(key.begin(), key.end(), f.begin())) {
        return {f.begin() + static_cast<std::ptrdiff_t>(key.size()), f.end()};
      }
    }
    return {};
  }
  std::string Value(const std::string& key) const {
    const auto v = Values({key});
    return v.size() == 1 ? v[0] : "";
  }
  // Replaces the line of KEY in place, or adds it after the last line that starts like it (its
  // first field), or at the end.
  void Set(const std::vector<std::string>& key, const std::vector<std::string>& values) {
    std::vector<std::string> f = key;
    f.insert(f.end(), values.begin(), values.end());
    const std::string line = Join(f);
    std::size_t after = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto l = Fields(lines[i]);
      if (l.size() > key.size() && std::equal(key.begin(), key.end(), l.begin())) {
        lines[i] = line;
        return;
      }
      if (!l.empty() && l[0] == key[0]) after = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), line);
  }
  // Removes the lines that start with FIRST and for which KEEP is false.
  void Prune(const std::string& first, const std::function<bool(const std::vector<std::string>&)>& keep) {
    std::erase_if(lines, [&](const std::string& l) {
      const auto f = Fields(l);
      return !f.empty() && f[0] == first && !keep(f);
    });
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

// Holds the goldens for a read-change-write in update mode: the lock is on the folder, so it
// outlasts the rename that replaces the file, and tests that run in parallel each add their lines
// to what the others wrote.
class GoldensLock {
 public:
  GoldensLock() : fd_(open(kGoldens.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~GoldensLock() {
    if (fd_ >= 0) close(fd_);
  }
  GoldensLock(const GoldensLock&) = delete;
  GoldensLock& operator=(const GoldensLock&) = delete;

 private:
  int fd_;
};

struct Frame {
  std::int64_t time_us;
  std::string mode, hash;
};

struct ShowRun {
  int code = -1;
  std::string out;
  std::vector<Frame> frames;                                 // in time order
  std::vector<std::pair<std::string, std::int64_t>> scenes;  // name, start in microseconds
  std::string scene_log;
  std::int64_t end_us = 0;  // the last frame's time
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
  const fs::path dir = fs::temp_directory_path() / ("goldens-" + tag + "-" + std::to_string(getpid()));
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
  for (std::string t, mode, hash; frames >> t >> mode >> hash;) run.frames.push_back({Micros(t), mode, hash});
  if (!run.frames.empty()) run.end_us = run.frames.back().time_us;
  std::ifstream scenes(dir / "scenes.txt");
  run.scene_log.assign(std::istreambuf_iterator<char>(scenes), {});
  std::istringstream log(run.scene_log);
  for (std::string t, name; log >> t >> name;) run.scenes.emplace_back(name, Micros(t));
  return run;
}

// A part of the run: its name and its span [start, next) in microseconds.
struct Part {
  std::string name;
  std::int64_t start, next;
};

std::vector<Part> Parts(const ShowRun& run) {
  std::vector<Part> parts{{"Start", 0, run.scenes.empty() ? run.end_us + 1 : run.scenes.front().second}};
  for (std::size_t i = 0; i < run.scenes.size(); ++i) {
    const std::int64_t next = i + 1 < run.scenes.size() ? run.scenes[i + 1].second : run.end_us + 1;
    parts.push_back({run.scenes[i].first, run.scenes[i].second, next});
  }
  return parts;
}

// The hash of the frame on screen at a moment, or a reason it has none.
std::string HashAt(const ShowRun& run, const std::string& moment) {
  const auto plus = moment.find('+');
  const std::string name = moment.substr(0, plus);
  std::int64_t start = -1, next = -1;
  if (name == "End") {
    start = run.end_us;
    next = run.end_us + 1;
  }
  for (const Part& p : Parts(run)) {
    if (start < 0 && p.name == name) {
      start = p.start;
      // A moment lies before the last frame of its part (the last frame itself is End+0).
      next = std::min(p.next, run.end_us);
    }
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

// One hash per second of each part: its frame-log lines with their times from the part's start.
std::vector<std::string> SecondHashes(const ShowRun& run, const Part& part) {
  std::vector<Fnv> seconds(static_cast<std::size_t>((part.next - 1 - part.start) / 1'000'000 + 1));
  for (const Frame& f : run.frames) {
    if (f.time_us < part.start || f.time_us >= part.next) continue;
    const std::int64_t rel = f.time_us - part.start;
    char line[96];
    std::snprintf(line, sizeof line, "%" PRId64 " %s %s\n", rel, f.mode.c_str(), f.hash.c_str());
    seconds[static_cast<std::size_t>(rel / 1'000'000)].Add(line);
  }
  std::vector<std::string> out;
  for (const Fnv& s : seconds) out.push_back(s.Hex8());
  return out;
}

// Where a part's seconds differ from their goldens, or "" when they do not.
std::string CompareSeconds(const std::string& part, const std::vector<std::string>& now,
                           const std::vector<std::string>& golden) {
  for (const auto& g : golden) {
    if (!IsHash(g)) return part + ": the golden holds '" + g + "', which is not a hash";
  }
  if (golden.empty()) return part + ": no golden frames (run scripts/update-goldens.sh)";
  for (std::size_t s = 0; s < std::min(now.size(), golden.size()); ++s) {
    if (now[s] != golden[s]) {
      return part + ": the frames first differ in the second from +" + std::to_string(s) + ".000 s";
    }
  }
  if (now.size() != golden.size()) {
    return part + ": lasts " + std::to_string(now.size()) + " started seconds where the golden lasts " +
           std::to_string(golden.size());
  }
  return "";
}

// The sound of each scene: the hash of the show's WAV samples from its start to the next.
std::vector<std::pair<std::string, std::string>> SceneSounds(const ShowRun& run) {
  std::ifstream in(run.wav, std::ios::binary);
  std::vector<char> data(std::istreambuf_iterator<char>(in), {});
  constexpr std::size_t kHeader = 44, kFrameBytes = 4;
  const std::size_t samples = data.size() > kHeader ? (data.size() - kHeader) / kFrameBytes : 0;
  const auto sample_at = [samples](std::int64_t us) {
    return std::min(samples, static_cast<std::size_t>(us * 44'100 / 1'000'000));
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (const Part& p : Parts(run)) {
    const std::size_t from = sample_at(p.start);
    const std::size_t to = p.name == "Shutdown" ? samples : sample_at(p.next);
    Fnv h;
    if (to > from) h.Add(data.data() + kHeader + from * kFrameBytes, (to - from) * kFrameBytes);
    out.emplace_back(p.name, h.Hex16());
  }
  return out;
}

// Compares (or rewrites) what a run pins: the moments' column (1 with music, 2 without), every
// part's frames, the scene log and, with music, the WAV and each scene's sound.
void CheckRun(bool music) {
  const std::string run_name = music ? "music" : "silent";
  const ShowRun run = Play(music, run_name);
  ASSERT_EQ(run.code, 0) << run.out;
  ASSERT_FALSE(run.frames.empty());
  ASSERT_FALSE(run.scenes.empty());
  const std::size_t column = music ? 1 : 2;
  const auto parts = Parts(run);
  std::optional<GoldensLock> lock;
  if (Updating()) lock.emplace();
  Goldens g = Goldens::Load();
  const auto moments = g.Moments();
  ASSERT_FALSE(moments.empty()) << kGoldens << " lists no moments";
  std::string wrong, refused;
  int differ = 0;
  for (const std::size_t i : moments) {
    auto f = Fields(g.lines[i]);
    f.resize(3, "-");
    const std::string now = HashAt(run, f[0]);
    if (Updating()) {
      if (!IsHash(now)) refused += "  " + f[0] + ": " + now + "\n";
      f[column] = now;
      g.lines[i] = Join(f);
    } else if (!IsHash(f[column])) {
      wrong += "  " + f[0] + ": the golden holds '" + f[column] + "', which is not a hash\n";
    } else if (now != f[column]) {
      ++differ;
      wrong += "  " + f[0] + ": " + now + " where the golden is " + f[column] + "\n";
    }
  }
  for (const Part& p : parts) {
    const auto now = SecondHashes(run, p);
    if (Updating()) {
      g.Set({"frames", p.name, run_name}, now);
    } else if (const auto w = CompareSeconds(p.name, now, g.Values({"frames", p.name, run_name})); !w.empty()) {
      wrong += "  " + w + "\n";
    }
  }
  const auto in_run = [&parts](const std::string& name) {
    return std::any_of(parts.begin(), parts.end(), [&name](const Part& p) { return p.name == name; });
  };
  if (Updating()) {
    g.Prune("frames", [&](const auto& f) { return f.size() < 3 || f[2] != run_name || in_run(f[1]); });
  } else {
    for (const auto& l : g.lines) {
      const auto f = Fields(l);
      if (f.size() >= 3 && f[0] == "frames" && f[2] == run_name && !in_run(f[1])) {
        wrong += "  " + f[1] + ": pinned, but the run has no such part\n";
      }
    }
  }
  Fnv log;
  log.Add(run.scene_log);
  auto scene_logs = g.Values({"scenelog"});
  scene_logs.resize(2, "-");
  if (Updating()) {
    scene_logs[column - 1] = log.Hex16();
    g.Set({"scenelog"}, scene_logs);
  } else if (scene_logs[column - 1] != log.Hex16()) {
    wrong += "  the scene log: " + log.Hex16() + " where the golden is " + scene_logs[column - 1] +
             " (a scene starts at another time; this run's log follows)\n" + run.scene_log;
  }
  if (music) {
    const std::string wav = Sha256(run.wav);
    if (Updating()) {
      g.Set({"wav"}, {wav});
    } else if (wav != g.Value("wav")) {
      wrong += "  the show's WAV: " + wav + " where the golden is " + g.Value("wav") + "\n";
    }
    const auto sounds = SceneSounds(run);
    for (const auto& [name, hash] : sounds) {
      if (Updating()) {
        g.Set({"sound", name}, {hash});
      } else if (const auto golden = g.Values({"sound", name}); golden.size() != 1 || golden[0] != hash) {
        wrong +=
            "  " + name + "'s sound: " + hash + " where the golden is " + (golden.empty() ? "-" : golden[0]) + "\n";
      }
    }
    if (Updating()) {
      g.Prune("sound", [&](const auto& f) { return f.size() < 2 || in_run(f[1]); });
    }
  }
  if (Updating()) {
    ASSERT_TRUE(refused.empty()) << "Not written: these moments of tests/goldens.txt have no frame in the run "
                                 << (music ? "with" : "without") << " music:\n"
                                 << refused;
    g.Save();
    return;
  }
  EXPECT_TRUE(wrong.empty()) << "The show " << (music ? "with" : "without") << " music differs from tests/goldens.txt ("
                             << differ << " of " << moments.size()
                             << " moments differ; the parts in the order of the show, so the first is where the "
                                "change begins and a scene that starts at another time differs from its start):\n"
                             << wrong
                             << "If the change is meant, run scripts/update-goldens.sh and say in the commit why the "
                                "show changed.";
}

TEST(Goldens, DataFile) {
  const std::string now = Sha256(fs::path(KV_TEST_DATA_DIR) / "kelvoran.dat");
  if (Updating()) {
    ASSERT_TRUE(IsHash(now)) << "kelvoran.dat: " << now;
    GoldensLock lock;
    Goldens g = Goldens::Load();
    g.Set({"datafile"}, {now});
    g.Save();
    return;
  }
  EXPECT_EQ(now, Goldens::Load().Value("datafile"))
      << "kelvoran.dat differs from its golden SHA-256 in tests/goldens.txt";
}

TEST(Goldens, ShowWithMusic) { CheckRun(true); }

TEST(Goldens, ShowWithoutMusic) { CheckRun(false); }

// The lookups themselves on a small run: a moment resolves against its own part and refuses one
// past its end, and a part's seconds hold its frames with times from its start.
TEST(Goldens, MomentsAndSecondsResolveWithinTheirPart) {
  ShowRun run;
  run.frames = {{0, "m", "a"}, {1'000'000, "m", "b"}, {2'000'000, "m", "c"}, {3'000'000, "m", "d"}};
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
      {"End+0", "d"},
      {"End+0.000001", "past-the-scene"},
      {"Nowhere+1", "no-such-scene"},
  };
  for (const auto& c : cases) EXPECT_EQ(HashAt(run, c.moment), c.hash) << c.moment;

  // The same frames at the same times from a part's start give the same seconds, wherever the part
  // starts; a frame moved within a second changes that second alone.
  const auto parts = Parts(run);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(SecondHashes(run, parts[0]).size(), 2u);  // 0 to 1.5 s
  EXPECT_EQ(SecondHashes(run, parts[2]).size(), 1u);  // 2.5 s to the last frame
  ShowRun later = run;
  for (auto& s : later.scenes) s.second += 7'000;
  for (auto& f : later.frames) f.time_us += 7'000;
  EXPECT_EQ(SecondHashes(later, Parts(later)[1]), SecondHashes(run, parts[1]));
  ShowRun moved = run;
  moved.frames[1].time_us += 20'000;
  const auto a = SecondHashes(run, parts[0]), b = SecondHashes(moved, Parts(moved)[0]);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a[1], b[1]);
  EXPECT_EQ(CompareSeconds("Start", b, a), "Start: the frames first differ in the second from +1.000 s");
}

// What the goldens accept as a value, in the file and from a run.
TEST(Goldens, OnlyHashesAreValues) {
  const struct {
    const char* value;
    bool hash;
  } cases[] = {
      {"45685abb5e778304", true},
      {"0123abcd", true},
      {"3b49fc70926f601a6e6e1d4d343b87bf34f3abaeaa881479193cb81f2e8dafed", true},
      {"past-the-scene", false},
      {"no-such-scene", false},
      {"before-the-first-frame", false},
      {"-", false},
      {"45685ABB5E778304", false},
      {"45685abb5e77830", false},
      {"unreadable", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHash(c.value), c.hash) << c.value;
  EXPECT_EQ(CompareSeconds("Donuts", {"0123abcd"}, {"past-the-scene"}),
            "Donuts: the golden holds 'past-the-scene', which is not a hash");
  EXPECT_EQ(CompareSeconds("Donuts", {"0123abcd", "0123abcd"}, {"0123abcd"}),
            "Donuts: lasts 2 started seconds where the golden lasts 1");
}

}  // namespace
