// The bank building on the built data file with bytes changed: the input is a list of 5-byte
// patches (offset as a little-endian u32 taken modulo the bytes of blocks 1-43, then a byte XORed
// into the one there). The loading's reads run as start-up makes them (logo strip, fonts), then
// FillBanks decodes pictures 1-38 into the four banks, through the mask for Bank3 and as captioned
// noise for Bank4; each slot is then copied back out once.
#include "banks/banks.h"
#include "driver/loader.h"
#include "formats/blocks.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rig.h"
#include "xms/xms.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Up to 13107 patches, an input the size of the largest picture block.
  fuzz::DefaultFlags(argc, argv, {"-len_control=0", "-max_len=65536", "-keep_seed=1"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t>& pristine = fuzz::PristineFile();
  const std::size_t span = formats::BlockOffset(43) + formats::BlockSize(43);
  std::vector<std::uint8_t> file(pristine.begin(), pristine.begin() + span);
  fuzz::ApplyPatches(file, 0, span, data, size);
  fuzz::WriteDataFile(file);
  fuzz::Pc pc;
  fuzz::Guarded([&] {
    fuzz::OpenDataFileAndReadLogo();
    InitVirtualScreens();
    BuildFonts();
    if (!XmsDetect()) std::abort();
    FillBanks(nullptr);
    for (std::uint16_t bank : {Bank1, Bank2, Bank3, Bank4}) {
      for (int slot = 0; slot < (bank == Bank3 ? 8 : 10); ++slot) BankToScreen(bank, slot, Screen1);
    }
    FreeBanks();
  });
  return 0;
}
