// VGA basics: the three virtual screens, the palette buffers, DAC access, the retrace wait,
// whole-screen fill and copy, single pixels and palette rotation.
//
// A screen is named by its segment: one of Screen1-Screen3 (64768-byte heap blocks, pixel (x, y)
// at byte y * 320 + x) or the frame buffer at kFrameBuffer (A000h). Colours 0-219 belong to
// pictures and animations, 220-255 to captions.
#pragma once

#include <cstdint>

#include "core/screens.h"
#include "rtl/rtl.h"

inline constexpr std::uint16_t kFrameBuffer = 0xA000;
inline constexpr int kPaletteBytes = 768;        // 256 entries of red, green, blue
inline constexpr int kFirstCaptionColour = 220;  // colours 220-255 are the captions'
inline constexpr int kTextPaletteBytes = 108;    // entries 220-255

// The byte of pixel (x, y) in a screen, y * 320 + x cut to the 16-bit offset the segment
// takes (no clipping).
constexpr std::uint16_t PixelOffset(int x, int y) { return static_cast<std::uint16_t>(y * kScreenWidth + x); }

// Palettes in memory, 6-bit components; none of them reaches the DAC by itself.
extern std::uint8_t CurrentPalette[kPaletteBytes];  // colours most recently set or decoded
extern std::uint8_t SparePalette[kPaletteBytes];    // a scene's working copy or fade target
extern std::uint8_t PicturePalette[kPaletteBytes];  // palette of picture 10 (end of Bank1)
// The caption colours of the big-font sheet: entry 220 + i at bytes 3i..3i+2.
extern std::uint8_t TextPalette[kTextPaletteBytes];
extern std::uint8_t StartPalette[kPaletteBytes];  // the DAC as the program found it

// Allocates Screen1, Screen2, Screen3 (in that order) and zeroes CurrentPalette and
// SparePalette. Screens and DAC are left as they are.
void InitVirtualScreens();
// Frees the three screens and sets text mode 3.
void DoneVirtualScreens();

// DAC entry index := (red, green, blue); CurrentPalette is not changed.
void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// CurrentPalette entry index := (red, green, blue), then SetDacColor.
void SetColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// SetDacColor with every component of the colour at rgb capped at `level`: one entry of a fade.
void SetDacCapped(std::uint8_t index, const std::uint8_t* rgb, int level);
void GetDacColor(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);

// Returns at the start of a vertical retrace for any count >= 1 (at once if one is in progress);
// the count - 1 further polls normally fall inside the same retrace. count < 1 returns at once.
void WaitRetrace(std::int16_t count);

// Mode 13h set through the video BIOS (int 10h, AX = 0013h): registers, cleared screen and the
// default DAC palette.
void SetMode13h();
void ClearScreen(std::uint16_t screen, std::uint8_t value);
void CopyScreen(std::uint16_t source, std::uint16_t destination);
// Rotates CurrentPalette entries first..last down by one (entry first moves to last) and shows
// entries first..last on the DAC.
void RotatePalette(std::uint16_t first, std::uint16_t last);

// Pixel access by screen segment for the program's own loops: a byte of the loop's work for the
// virtual screens, the card's path for the frame buffer. Inline, as the pixel loops are the
// program's hottest code.
inline std::uint8_t GetPixel(std::uint16_t screen, std::uint16_t offset) { return rtl::Mem(screen, offset); }
inline void SetPixel(std::uint16_t screen, std::uint16_t offset, std::uint8_t value) {
  rtl::SetMem(screen, offset, value);
}
// Stores value at byte row * 320 + column of the screen (16-bit offset, no clipping).
inline void PutPixel(std::uint16_t screen, std::uint16_t row, std::uint16_t column, std::uint8_t value) {
  SetPixel(screen, PixelOffset(column, row), value);
}

// Back to the load-time state (no screens, palettes zeroed).
void ResetGfxState();
