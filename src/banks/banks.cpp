// The four image banks, filled once at start-up from pictures 1-38: Bank1 and Bank2 as
// decoded, Bank3 recoloured through a mask picture, Bank4 turned into captioned noise.
#include "banks/banks.h"

#include <algorithm>

#include "core/datastream.h"
#include "core/random.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "xms/xms.h"

std::uint16_t Bank1 = 0;
std::uint16_t Bank2 = 0;
std::uint16_t Bank3 = 0;
std::uint16_t Bank4 = 0;

namespace {

constexpr std::uint16_t kBank1Kb = 640, kBank2Kb = 640, kBank3Kb = 512, kBank4Kb = 640;
constexpr std::uint16_t kMaskBytes = 3458;
constexpr std::uint8_t kMaskMarked = 255;
constexpr std::uint8_t kRecolourShift = 50;
constexpr std::uint8_t kDarkBelow = 6;  // picture values 0-5 are the dark parts
constexpr std::uint8_t kDarkMark = 49;
constexpr std::uint16_t kDarkNoiseSpan = 14;  // dark parts: colours 1-14
constexpr std::uint8_t kDarkNoiseBase = 1;
constexpr std::uint8_t kLightNoiseBase = 50;  // the rest: colours 50-63

// Reads picture n into Screen1 with its palette kept.
void LoadPicture(int n) {
  ReadBlock(PictureSizes[n]);
  DecodeCmp(Screen1, PictureSizes[n], false);
}

}  // namespace

void FillBanks(void (*progress)()) {
  auto step = [progress] {
    if (progress) progress();
  };

  Bank1 = XmsAlloc(kBank1Kb);
  for (int n = 1; n <= 10; ++n) {
    LoadPicture(n);
    ScreenToBank(Screen1, Bank1, n - 1);
    step();
  }
  std::copy(CurrentPalette, CurrentPalette + kPaletteBytes, PicturePalette);

  Bank2 = XmsAlloc(kBank2Kb);
  for (int n = 11; n <= 20; ++n) {
    LoadPicture(n);
    ScreenToBank(Screen1, Bank2, n - 11);
    step();
  }

  Bank3 = XmsAlloc(kBank3Kb);
  ReadBlock(kMaskBytes);
  DecodeCmp(Screen2, kMaskBytes, false);
  for (int n = 21; n <= 28; ++n) {
    LoadPicture(n);
    for (std::uint16_t p = 0; p < kScreenBytes; ++p) {
      if (GetPixel(Screen2, p) == kMaskMarked) {
        SetPixel(Screen1, p, static_cast<std::uint8_t>(GetPixel(Screen1, p) + kRecolourShift));
      }
    }
    ScreenToBank(Screen1, Bank3, n - 21);
    step();
  }

  Bank4 = XmsAlloc(kBank4Kb);
  for (int n = 29; n <= 38; ++n) {
    LoadPicture(n);
    // The dark mask goes to Screen2, then the noise is drawn column by column, top to bottom.
    for (int x = 0; x < kScreenWidth; ++x) {
      for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint16_t p = PixelOffset(x, y);
        SetPixel(Screen2, p, GetPixel(Screen1, p) < kDarkBelow ? kDarkMark : 0);
      }
    }
    for (int x = 0; x < kScreenWidth; ++x) {
      for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint16_t p = PixelOffset(x, y);
        SetPixel(Screen1, p,
                 static_cast<std::uint8_t>(GetPixel(Screen2, p) != 0 ? Random(kDarkNoiseSpan) + kDarkNoiseBase
                                                                     : Random(kDarkNoiseSpan) + kLightNoiseBase));
      }
    }
    DrawBigText(Screen1, 40, 150, "there is something");
    DrawBigText(Screen1, 100, 175, "out there");
    ScreenToBank(Screen1, Bank4, n - 29);
    step();
  }
}

void FreeBanks() {
  XmsFree(Bank1);
  XmsFree(Bank2);
  XmsFree(Bank3);
  XmsFree(Bank4);
}

void BankToScreen(std::uint16_t bank, int slot, std::uint16_t screen) {
  XmsMove(kSlotBytes, bank, static_cast<std::uint32_t>(slot) * kSlotBytes, 0, std::uint32_t{screen} << 16);
}

void ScreenToBank(std::uint16_t screen, std::uint16_t bank, int slot) {
  XmsMove(kSlotBytes, 0, std::uint32_t{screen} << 16, bank, static_cast<std::uint32_t>(slot) * kSlotBytes);
}

void ResetBankState() { Bank1 = Bank2 = Bank3 = Bank4 = 0; }
