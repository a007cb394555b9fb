// FLI animation layout (Autodesk, magic AF11h), as the animation player reads it and the datagen
// encoder writes it. All fields are little-endian.
//
// File: a 128-byte header, then frame records 1..N and the closing record N + 1, which leads from
// frame N back to frame 1. Frame record: a 16-byte header (size of the whole record, frame magic,
// chunk count, 8 reserved bytes), then the chunks. Chunk: a 6-byte header (size of the whole
// chunk, type), then its data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/picture.h"

namespace fli {

// Picture size: the player assumes 320x200 whatever the header says.
inline constexpr int kWidth = formats::kPictureWidth;
inline constexpr int kHeight = formats::kPictureHeight;
inline constexpr std::size_t kPixels = formats::kPicturePixels;

// File header.
inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kHeaderFileSize = 0;    // u32, the whole file
inline constexpr std::size_t kHeaderMagic = 4;       // u16, kFileMagic
inline constexpr std::size_t kHeaderFrameCount = 6;  // u16, N (the closing record not counted)
inline constexpr std::size_t kHeaderWidth = 8;       // u16
inline constexpr std::size_t kHeaderHeight = 10;     // u16
inline constexpr std::size_t kHeaderDepth = 12;      // u16, bits per pixel
inline constexpr std::size_t kHeaderFlags = 14;      // u16
inline constexpr std::size_t kHeaderSpeed = 16;      // u16, 1/70 s per frame
inline constexpr std::uint16_t kFileMagic = 0xAF11;
inline constexpr std::uint8_t kFileMagicLow = 0x11;   // byte 4
inline constexpr std::uint8_t kFileMagicHigh = 0xAF;  // byte 5

// Frame record header.
inline constexpr std::size_t kRecordHeaderSize = 16;
inline constexpr std::size_t kRecordSize = 0;        // u32, the whole record including this field
inline constexpr std::size_t kRecordMagic = 4;       // u16, kFrameMagic (not checked by the player)
inline constexpr std::size_t kRecordChunkCount = 6;  // u16
inline constexpr std::uint16_t kFrameMagic = 0xF1FA;
// Records are staged in a 64768-byte buffer (a virtual screen) after their 4 size bytes have been
// read: every record must be shorter than this.
inline constexpr std::size_t kStagingSize = formats::kPictureRawSize;
inline constexpr std::size_t kMaxRecordSize = kStagingSize + 4 - 1;
static_assert(kMaxRecordSize == 64771);

// Chunk header.
inline constexpr std::size_t kChunkHeaderSize = 6;
inline constexpr std::size_t kChunkSize = 0;  // u32, the whole chunk including this header
inline constexpr std::size_t kChunkType = 4;  // u16

// Chunk types the player decodes; any other type is passed over by its size.
inline constexpr std::uint16_t kChunkPalette = 11;    // 6-bit palette packets
inline constexpr std::uint16_t kChunkLineDelta = 12;  // changed lines of the previous frame
inline constexpr std::uint16_t kChunkBlack = 13;      // whole frame 0
inline constexpr std::uint16_t kChunkByteRun = 15;    // whole frame, run-length coded
inline constexpr std::uint16_t kChunkCopy = 16;       // whole frame, 64000 raw bytes
// Filler the encoder uses to make an animation fill its block exactly; no reader knows it.
inline constexpr std::uint16_t kChunkPadding = 0x7050;

inline constexpr std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline constexpr std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace fli
