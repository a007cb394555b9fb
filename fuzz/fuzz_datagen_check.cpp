// kelvoran-datagen check on any bytes: the first byte picks a block (1-70, or 0 for the whole
// file's layout) and the rest are its bytes; CheckBlock, or CheckDataFile, must return a verdict.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/blocks.h"
#include "formats/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int block = data[0] % (formats::kBlockCount + 1);
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const formats::CheckResult r = block == 0 ? formats::CheckDataFile(bytes) : formats::CheckBlock(block, bytes);
  if (!r.ok && r.message.empty()) std::abort();  // a refusal always says why
  return 0;
}
