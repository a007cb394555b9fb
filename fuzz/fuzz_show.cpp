// The whole show, headless and unpaced, on the real data file with bytes changed: the input is
// a list of 5-byte patches (offset as a little-endian u32 taken modulo the file size, then the
// new byte). The run is bounded by emulated time (KV_FUZZ_SHOW_SECONDS, 1200 s by default: past
// the show's end); every exit code is an acceptable end.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/frontend.h"
#include "host/options.h"
#include "host/run.h"
#include "rig.h"

namespace {

const std::vector<std::uint8_t>& PristineFile() {
  static const std::vector<std::uint8_t> bytes = [] {
    const char* env = std::getenv("KV_FUZZ_DATA");
    const std::string path = env ? env : KV_FUZZ_DATA_FILE;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.empty()) {
      std::fprintf(stderr, "fuzz_show: no data file at %s (set KV_FUZZ_DATA)\n", path.c_str());
      std::abort();
    }
    return b;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file = PristineFile();
  for (std::size_t i = 0; i + 5 <= size; i += 5) {
    const std::uint32_t at =
        data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24;
    file[at % file.size()] = data[i + 4];
  }
  fuzz::WriteDataFile(file);
  host::Options options;
  options.data_dir = fuzz::WorkDir();
  options.headless = true;
  options.pacing = host::Pacing::kUnpaced;
  options.profile = "authentic";
  static const double seconds = [] {
    const char* env = std::getenv("KV_FUZZ_SHOW_SECONDS");
    return env ? std::atof(env) : 1200.0;
  }();
  options.max_seconds = seconds > 0 ? seconds : 1200.0;
  host::FrontEnd quiet;
  host::Run(options, quiet);
  return 0;
}
