// The layout of kelvoran.dat: 70 blocks read front to back, with no header or directory, so
// every block's place follows from the sizes of the blocks before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats {

enum class BlockKind : std::uint8_t {
  kText,    // block 1: read into the logo buffer and overwritten; a plain-text identification
  kLogo,    // block 2: the logo strip, 31 frames of 40 text-mode characters
  kCmp,     // compressed picture (also the font sheets and palette-only blobs)
  kRaw,     // uncompressed picture: 768-byte palette and 64000 pixels
  kFli,     // FLI animation, loaded whole into XMS
  kModule,  // the "M.K." tracker module
};

struct Block {
  int number;          // 1-70, in reading order
  std::uint32_t size;  // bytes
  BlockKind kind;
  const char* name;  // what the block holds, for reports
};

inline constexpr int kBlockCount = 70;
inline constexpr std::uint32_t kDataFileSize = 3209458;

// Block numbers used by name.
inline constexpr int kBlockIdent = 1;
inline constexpr int kBlockLogo = 2;
inline constexpr int kBlockBigFont = 3;
inline constexpr int kBlockSmallFont = 4;
inline constexpr int kBlockFirstPicture = 5;  // pictures 1-38 are blocks 5-24 and 26-43
inline constexpr int kBlockMask = 25;
inline constexpr int kBlockModule = 44;

namespace detail {
using K = BlockKind;
inline constexpr std::array<Block, kBlockCount> kTable{{
    {1, 573, K::kText, "identification"},
    {2, 19840, K::kLogo, "logo strip"},
    {3, 11774, K::kCmp, "big-font sheet"},
    {4, 2860, K::kCmp, "small-font sheet"},
    {5, 47936, K::kCmp, "picture 1 (Bank1 slot 0)"},
    {6, 15894, K::kCmp, "picture 2 (Bank1 slot 1)"},
    {7, 64768, K::kRaw, "picture 3 (Bank1 slot 2)"},
    {8, 21018, K::kCmp, "picture 4 (Bank1 slot 3)"},
    {9, 46448, K::kCmp, "picture 5 (Bank1 slot 4)"},
    {10, 36772, K::kCmp, "picture 6 (Bank1 slot 5)"},
    {11, 23426, K::kCmp, "picture 7 (Bank1 slot 6)"},
    {12, 58156, K::kCmp, "picture 8 (Bank1 slot 7)"},
    {13, 19076, K::kCmp, "picture 9 (Bank1 slot 8)"},
    {14, 35554, K::kCmp, "picture 10 (Bank1 slot 9)"},
    {15, 31722, K::kCmp, "picture 11 (Bank2 slot 0)"},
    {16, 38774, K::kCmp, "picture 12 (Bank2 slot 1)"},
    {17, 58614, K::kCmp, "picture 13 (Bank2 slot 2)"},
    {18, 21940, K::kCmp, "picture 14 (Bank2 slot 3)"},
    {19, 24938, K::kCmp, "picture 15 (Bank2 slot 4)"},
    {20, 34336, K::kCmp, "picture 16 (Bank2 slot 5)"},
    {21, 34984, K::kCmp, "picture 17 (Bank2 slot 6)"},
    {22, 25832, K::kCmp, "picture 18 (Bank2 slot 7)"},
    {23, 30144, K::kCmp, "picture 19 (Bank2 slot 8)"},
    {24, 36200, K::kCmp, "picture 20 (Bank2 slot 9)"},
    {25, 3458, K::kCmp, "Bank3 mask"},
    {26, 48060, K::kCmp, "picture 21 (Bank3 slot 0)"},
    {27, 13754, K::kCmp, "picture 22 (Bank3 slot 1)"},
    {28, 36658, K::kCmp, "picture 23 (Bank3 slot 2)"},
    {29, 35056, K::kCmp, "picture 24 (Bank3 slot 3)"},
    {30, 30918, K::kCmp, "picture 25 (Bank3 slot 4)"},
    {31, 56554, K::kCmp, "picture 26 (Bank3 slot 5)"},
    {32, 27758, K::kCmp, "picture 27 (Bank3 slot 6)"},
    {33, 28510, K::kCmp, "picture 28 (Bank3 slot 7)"},
    {34, 9830, K::kCmp, "picture 29 (Bank4 slot 0)"},
    {35, 6112, K::kCmp, "picture 30 (Bank4 slot 1)"},
    {36, 13920, K::kCmp, "picture 31 (Bank4 slot 2)"},
    {37, 18358, K::kCmp, "picture 32 (Bank4 slot 3)"},
    {38, 25494, K::kCmp, "picture 33 (Bank4 slot 4)"},
    {39, 41354, K::kCmp, "picture 34 (Bank4 slot 5)"},
    {40, 51312, K::kCmp, "picture 35 (Bank4 slot 6)"},
    {41, 47424, K::kCmp, "picture 36 (Bank4 slot 7)"},
    {42, 30826, K::kCmp, "picture 37 (Bank4 slot 8)"},
    {43, 40878, K::kCmp, "picture 38 (Bank4 slot 9)"},
    {44, 344692, K::kModule, "music module"},
    {45, 45710, K::kCmp, "picture 39 (the space age)"},
    {46, 59798, K::kCmp, "picture 40 (industrial revolution)"},
    {47, 50908, K::kCmp, "picture 41 (don't be fooled)"},
    {48, 28884, K::kCmp, "picture 42 (you still have to learn)"},
    {49, 45056, K::kCmp, "picture 43 (you are not alone)"},
    {50, 100696, K::kFli, "title animation"},
    {51, 64768, K::kRaw, "scripture picture"},
    {52, 1528, K::kCmp, "plasma palette"},
    {53, 10782, K::kCmp, "who-created overlay"},
    {54, 17980, K::kCmp, "scrolling-letters picture"},
    {55, 327501, K::kFli, "flash animation"},
    {56, 1528, K::kCmp, "burst palette"},
    {57, 37252, K::kCmp, "spacecraft picture A"},
    {58, 64768, K::kRaw, "spacecraft picture B"},
    {59, 26548, K::kCmp, "letters-and-you picture"},
    {60, 55724, K::kCmp, "shaking picture"},
    {61, 20380, K::kCmp, "frame sheet"},
    {62, 153190, K::kFli, "donut animation"},
    {63, 34012, K::kCmp, "donuts picture 2"},
    {64, 360028, K::kFli, "tunnel animation"},
    {65, 23744, K::kCmp, "scrolling picture"},
    {66, 3544, K::kCmp, "monologue mask"},
    {67, 4990, K::kCmp, "zoom card 1"},
    {68, 5924, K::kCmp, "zoom card 2"},
    {69, 5988, K::kCmp, "zoom card 3"},
    {70, 5722, K::kCmp, "zoom card 4"},
}};

constexpr std::array<std::uint32_t, kBlockCount + 1> Offsets() {
  std::array<std::uint32_t, kBlockCount + 1> out{};
  for (int i = 0; i < kBlockCount; ++i) out[i + 1] = out[i] + kTable[i].size;
  return out;
}
inline constexpr auto kOffsets = Offsets();
}  // namespace detail

// Block n (1-70).
constexpr const Block& BlockInfo(int n) { return detail::kTable[n - 1]; }
constexpr std::uint32_t BlockSize(int n) { return detail::kTable[n - 1].size; }
constexpr std::uint32_t BlockOffset(int n) { return detail::kOffsets[n - 1]; }

// The block that holds picture n (1-43): the mask (block 25) sits between pictures 20 and 21,
// the module (block 44) between pictures 38 and 39.
constexpr int PictureBlock(int n) { return n <= 20 ? n + 4 : n <= 38 ? n + 5 : n + 6; }

inline constexpr int kPictureCount = 43;
// The sizes of pictures 1-43 as the program reads them (image banks and the space age), from the
// table; 64768 marks a raw picture. PictureSizes[n - 1] is picture n.
inline constexpr std::array<std::uint16_t, kPictureCount> PictureSizes = [] {
  std::array<std::uint16_t, kPictureCount> sizes{};
  for (int n = 1; n <= kPictureCount; ++n) sizes[n - 1] = static_cast<std::uint16_t>(BlockSize(PictureBlock(n)));
  return sizes;
}();

static_assert(detail::kOffsets[kBlockCount] == kDataFileSize);
static_assert(BlockOffset(3) == 20413 && BlockOffset(5) == 35047 && BlockOffset(15) == 404095);
static_assert(BlockOffset(25) == 741579 && BlockOffset(26) == 745037 && BlockOffset(34) == 1022305);
static_assert(BlockOffset(44) == 1307813 && BlockOffset(45) == 1652505 && BlockOffset(50) == 1882861);
static_assert(BlockOffset(55) == 2078615 && BlockOffset(62) == 2612316 && BlockOffset(64) == 2799518);
static_assert(BlockOffset(65) == 3159546 && BlockOffset(70) == 3203736);
static_assert(BlockOffset(kBlockFirstPicture + 10) - BlockOffset(kBlockFirstPicture) == 369048);
static_assert(PictureSizes[0] == 47936 && PictureSizes[20] == 48060 && PictureSizes[42] == 45056);

}  // namespace formats
