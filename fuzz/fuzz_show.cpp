// One scene of the show on the built data file with bytes changed, bounded by its own length. The
// input's first byte picks one of the scenes that read the data file; the rest is a list of 5-byte
// patches (offset as a little-endian u32 taken modulo the bytes that scene reads, then a byte XORed
// into the one there). The data file is rearranged so that the scene's blocks follow the loading's,
// and the program plays the loading, that scene alone and the closing, headless on the authentic
// machine without music. A run that passes three times the scene's length on the unchanged file
// (plus 30 s) is a hang: a finding, as is any crash or sanitizer report.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/outputs/logs.h"
#include "rig.h"
#include "scenes/scene_table.h"

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;
constexpr std::uint16_t kEnterKey = 0x1C0D;

struct SceneReads {
  const Scene* scene = nullptr;
  std::uint32_t from = 0, to = 0;  // the bytes of the data file it reads
  pc::Nanos length = 0;            // its emulated length on the unchanged file
};

struct ShowMap {
  std::uint32_t scenes_from = 0;  // where the loading's reads end
  pc::Nanos loading = 0;          // emulated time to the first scene
  std::vector<SceneReads> scenes;
};

const pc::CostProfile* Authentic() { return pc::FindProfile("authentic"); }

std::vector<pc::ScriptedKey> Enter() { return {pc::ScriptedKey{pc::BiosKey{kEnterKey}, 0}}; }

// Plays the whole show once on the unchanged file, noting which bytes each scene reads and how
// long it runs.
ShowMap MapTheShow() {
  fuzz::WriteDataFile(fuzz::PristineFile());
  fuzz::Pc pc(false, 1200 * kSecond, Authentic(), Enter());
  std::string reads;
  struct Mark {
    std::string name;
    std::size_t log_at;
    pc::Nanos at;
  };
  std::vector<Mark> marks;
  // The reads, and where each scene starts among them.
  struct Watch final : rtl::Observer {
    std::string& reads;
    std::vector<Mark>& marks;
    pc::Clock& clock;
    Watch(std::string& r, std::vector<Mark>& m, pc::Clock& c) : reads(r), marks(m), clock(c) {}
    void OnRead(std::uint32_t offset, std::uint32_t size) override { reads += host::ReadLogLine(offset, size); }
    void OnScene(std::string_view name) override { marks.push_back({std::string(name), reads.size(), clock.Now()}); }
  } watch(reads, marks, pc.machine->clock());
  rtl::SetObserver(&watch);
  ResetShowScenes();
  const int code = ProgramMain();
  rtl::SetObserver(nullptr);
  if (code != 0 || marks.empty()) {
    std::fprintf(stderr, "fuzz_show: the unchanged show ended with code %d\n", code);
    std::abort();
  }
  auto range = [&](std::size_t from, std::size_t to, std::uint32_t& first, std::uint32_t& end) {
    std::istringstream in(reads.substr(from, to - from));
    first = end = 0;
    bool any = false;
    for (std::uint32_t offset, size; in >> offset >> size;) {
      if (!any) first = offset;
      any = true;
      end = offset + size;
    }
    return any;
  };
  ShowMap map;
  std::uint32_t ignored = 0;
  range(0, marks[0].log_at, ignored, map.scenes_from);
  map.loading = marks[0].at;
  for (std::size_t i = 0; i + 1 < marks.size(); ++i) {
    SceneReads s;
    for (const Scene& scene : SceneTable()) {
      if (scene.name == marks[i].name) s.scene = &scene;
    }
    if (!s.scene || !range(marks[i].log_at, marks[i + 1].log_at, s.from, s.to)) continue;
    s.length = marks[i + 1].at - marks[i].at;
    map.scenes.push_back(s);
  }
  if (map.scenes.empty()) std::abort();
  return map;
}

const ShowMap& Map() {
  static const ShowMap map = MapTheShow();
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Up to 204 patches after the scene byte.
  fuzz::DefaultFlags(argc, argv, {"-len_control=0", "-max_len=1024", "-keep_seed=1"});
  Map();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ShowMap& map = Map();
  const SceneReads& s = map.scenes[data[0] % map.scenes.size()];
  const std::vector<std::uint8_t>& pristine = fuzz::PristineFile();
  // The loading's blocks, this scene's, then the rest in order: the file keeps its length.
  std::vector<std::uint8_t> file(pristine.begin(), pristine.begin() + map.scenes_from);
  file.insert(file.end(), pristine.begin() + s.from, pristine.begin() + s.to);
  file.insert(file.end(), pristine.begin() + map.scenes_from, pristine.begin() + s.from);
  file.insert(file.end(), pristine.begin() + s.to, pristine.end());
  fuzz::ApplyPatches(file, map.scenes_from, s.to - s.from, data + 1, size - 1);
  fuzz::WriteDataFile(file);

  const pc::Nanos bound = map.loading + 3 * s.length + 30 * kSecond;
  fuzz::Pc pc(false, bound, Authentic(), Enter());
  SetShowScenes({s.scene, 1});
  try {
    ProgramMain();
  } catch (const pc::ProgramTerminated&) {
  } catch (const pc::EmulatedTimeLimit&) {
    std::fprintf(stderr, "fuzz_show: %s still running after %.1f s of emulated time\n",
                 std::string(s.scene->name).c_str(), static_cast<double>(bound) / kSecond);
    std::abort();
  }
  ResetShowScenes();
  return 0;
}
