// The text-mode loading screen: the logo of 40 redefined characters (codes 128-167) animated
// from the logo strip, the 8-pixel character cells, the cursor helpers and the loader's tick.
#pragma once

#include <cstdint>

#include "rtl/rtl.h"

inline constexpr std::uint16_t kLogoStripBytes = 19840;  // 31 frames of 640 bytes
// The block before the strip, read into the strip buffer and then overwritten by it.
inline constexpr std::uint16_t kLogoIdentBytes = 573;
inline constexpr int kLogoFrameBytes = 640;
inline constexpr std::uint8_t kLogoFirstChar = 128;
inline constexpr int kLogoColumns = 10;
inline constexpr int kLogoRows = 4;
inline constexpr std::uint8_t kLogoAttribute = 28;  // text colour 12 on background 1

// Segment of the strip buffer (0 while not allocated).
extern std::uint16_t LogoStrip;
// 1-based position in the strip of the next byte to take.
extern std::uint16_t StripPosition;
// Where in the program's data segment NextLogoFrame puts the 40 character definitions (16 bytes
// each, character 128 first) for the font service to read.
inline constexpr std::uint16_t kLogoCharactersOffset = 0x0000;
// The int 1Ch vector found before the loading screen hooked it; LoaderTick chains to it.
extern rtl::FarPtr LoaderVector;

void NextLogoFrame();
void LoadLogoCharacters();
// Writes the logo with its top-left cell at (column, row), 1-based.
void DrawLogo(int row, int column);
void SetCharWidth8();
void HideCursor();
void ParkCursor();
void LoaderTick();  // int 1Ch handler during the prompt and the module load

void ResetLoaderState();
