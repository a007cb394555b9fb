// Every test process runs in the same environment however it is started (ctest, by hand, in
// parallel with other build trees): SDL without a display or a sound device, and a temporary
// directory of this build tree's own, so that runs of several trees never share a scratch file.
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

const bool kEnvironmentSet = [] {
  const std::filesystem::path tmp = std::filesystem::path(KV_BINARY_DIR) / "tmp";
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);
  if (!ec) setenv("TMPDIR", tmp.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

}  // namespace
