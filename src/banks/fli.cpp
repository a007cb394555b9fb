// The FLI player: loading into XMS, the frame step and the five chunk decoders.
//
// Whatever the file holds, the player touches only its XMS block, the staging buffer (Screen3's
// 64768-byte block) and the frame buffer's 64 KiB window: transfers are cut to what the block and
// the staging buffer hold, chunk data is read only from the staged record, and frame-buffer
// offsets are 16-bit, as they were on the real machine.
#include "banks/fli.h"

#include <algorithm>
#include <vector>

#include "core/datastream.h"
#include "formats/fli.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "xms/xms.h"

std::uint16_t FliHandle = 0;
std::uint32_t FliOffset = 0;
std::uint32_t FliFrame = 0;
std::uint32_t FliFrameCount = 0;

namespace {

constexpr std::uint32_t kReadChunk = 64000;  // bytes per block read while loading
constexpr std::uint8_t kMaskFrom = kFirstCaptionColour;

// Bytes of the XMS block FliHandle names (the bound of every transfer out of it).
std::uint32_t fli_block_bytes = 0;

std::uint32_t ScreenAddress(std::uint16_t segment) { return std::uint32_t{segment} << 16; }

// Moves up to `length` bytes of the block at `offset` to the start of the staging buffer, cut
// to what the block holds and kept even; returns the bytes moved.
std::uint32_t FetchFromBlock(std::uint32_t offset, std::uint32_t length) {
  length = std::min<std::uint32_t>(length, fli::kStagingSize);
  if (offset >= fli_block_bytes) return 0;
  length = std::min(length, fli_block_bytes - offset) & ~1u;
  if (length == 0) return 0;
  XmsMove(static_cast<std::uint16_t>(length), FliHandle, offset, 0, ScreenAddress(Screen3));
  return length;
}

// Reads chunk data from the staged record; every read past its end fails and stops the chunk.
struct Staged {
  const std::uint8_t* data;
  std::uint32_t size;
  std::uint32_t pos;
  bool ok = true;

  bool Has(std::uint32_t n) {
    if (ok && pos <= size && size - pos >= n) return true;
    ok = false;
    return false;
  }
  std::uint8_t Byte() {
    if (!Has(1)) return 0;
    return data[pos++];
  }
  std::uint16_t Word() {
    if (!Has(2)) return 0;
    std::uint16_t v = fli::ReadU16(data + pos);
    pos += 2;
    return v;
  }
};

// Frame-buffer writes at 16-bit offsets: a run that passes FFFFh continues at 0000h.
void FrameFill(std::uint16_t p, std::uint8_t value, std::uint32_t count) {
  while (count > 0) {
    std::uint32_t n = std::min<std::uint32_t>(count, 0x10000u - p);
    rtl::FillChar(kFrameBuffer, p, n, value);
    p = static_cast<std::uint16_t>(p + n);
    count -= n;
  }
}

void FrameCopy(std::uint16_t p, std::uint32_t staged_offset, std::uint32_t count) {
  while (count > 0) {
    std::uint32_t n = std::min<std::uint32_t>(count, 0x10000u - p);
    rtl::Move(Screen3, static_cast<std::uint16_t>(staged_offset), kFrameBuffer, p, n);
    p = static_cast<std::uint16_t>(p + n);
    staged_offset += n;
    count -= n;
  }
}

// The masked writes: a pixel is stored only where the frame buffer holds a picture colour.
void MaskedFill(std::uint16_t p, std::uint8_t value, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, ++p) {
    if (GetPixel(kFrameBuffer, p) < kMaskFrom) SetPixel(kFrameBuffer, p, value);
  }
}

void MaskedCopy(std::uint16_t p, const std::uint8_t* src, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, ++p) {
    if (GetPixel(kFrameBuffer, p) < kMaskFrom) SetPixel(kFrameBuffer, p, src[i]);
  }
}

void DecodePalette(Staged& in) {
  std::uint16_t packets = in.Word();
  std::uint16_t index = 0;
  for (std::uint16_t k = 0; k < packets && in.ok; ++k) {
    index = static_cast<std::uint16_t>(index + in.Byte());
    std::uint32_t count = in.Byte();
    if (count == 0) count = 256;
    for (std::uint32_t c = 0; c < count && in.Has(3); ++c) {
      std::uint8_t red = in.Byte(), green = in.Byte(), blue = in.Byte();
      SetDacColor(static_cast<std::uint8_t>(index & 0xFF), red, green, blue);
      ++index;
    }
  }
}

void DecodeLineDelta(Staged& in, bool masked) {
  std::uint16_t first = in.Word();
  std::uint16_t lines = in.Word();
  for (std::uint32_t k = 0; k < lines && in.ok; ++k) {
    std::uint16_t y = static_cast<std::uint16_t>(first + k);
    std::uint16_t x = 0;
    std::uint8_t packets = in.Byte();
    for (int pk = 0; pk < packets && in.ok; ++pk) {
      x = static_cast<std::uint16_t>(x + in.Byte());
      auto size = static_cast<std::int8_t>(in.Byte());
      if (!in.ok) break;
      if (size > 0) {
        if (!in.Has(size)) break;
        if (masked) {
          MaskedCopy(PixelOffset(x, y), in.data + in.pos, size);
        } else {
          FrameCopy(PixelOffset(x, y), in.pos, size);
        }
        in.pos += size;
        x = static_cast<std::uint16_t>(x + size);
      } else if (size < 0) {
        std::uint8_t value = in.Byte();
        if (!in.ok) break;
        int count = -size;
        if (masked) {
          MaskedFill(PixelOffset(x, y), value, count);
        } else {
          FrameFill(PixelOffset(x, y), value, count);
        }
        x = static_cast<std::uint16_t>(x + count);
      }
    }
  }
}

void DecodeByteRun(Staged& in) {
  for (std::uint16_t y = 0; y < kScreenHeight && in.ok; ++y) {
    std::uint16_t x = 0;
    std::uint8_t packets = in.Byte();
    for (int pk = 0; pk < packets && in.ok; ++pk) {
      auto size = static_cast<std::int8_t>(in.Byte());
      if (!in.ok) break;
      if (size > 0) {
        std::uint8_t value = in.Byte();
        if (!in.ok) break;
        FrameFill(PixelOffset(x, y), value, size);
        x = static_cast<std::uint16_t>(x + size);
      } else if (size < 0) {
        int count = -size;
        if (!in.Has(count)) break;
        FrameCopy(PixelOffset(x, y), in.pos, count);
        in.pos += count;
        x = static_cast<std::uint16_t>(x + count);
      }
    }
  }
}

void DecodeCopy(Staged& in) {
  if (!in.Has(fli::kPixels)) return;
  FrameCopy(0, in.pos, fli::kPixels);
}

void FrameStep(bool masked) {
  ++FliFrame;
  if (masked) {
    if (FliFrame > FliFrameCount + 1) {
      FliFrame = 2;
      FliOffset = fli::kHeaderSize;
    }
  } else if (FliFrame > FliFrameCount) {
    FliFrame = 1;
    FliOffset = fli::kHeaderSize;
  }

  const std::uint8_t* staging = rtl::RamPtr(Screen3);
  std::uint32_t length = 4;
  if (FetchFromBlock(FliOffset, 4) == 4) length = fli::ReadU16(staging);
  FliOffset += 4;
  // A record too short for its own size field stages nothing.
  if (length < 4) length = 4;
  std::uint32_t body = length - 4;
  std::uint32_t staged = FetchFromBlock(FliOffset, (body & 1) ? body + 1 : body);
  FliOffset += body;
  if (staged < fli::kRecordHeaderSize - 4) return;

  // After the 4 size bytes: frame magic, chunk count, 8 reserved bytes, then the chunks.
  std::uint16_t chunks = fli::ReadU16(staging + (fli::kRecordChunkCount - 4));
  std::uint32_t pos = fli::kRecordHeaderSize - 4;
  for (std::uint16_t k = 0; k < chunks; ++k) {
    if (pos > staged || staged - pos < fli::kChunkHeaderSize) break;
    std::uint32_t size = fli::ReadU32(staging + pos + fli::kChunkSize);
    std::uint16_t type = fli::ReadU16(staging + pos + fli::kChunkType);
    Staged in{staging, staged, pos + static_cast<std::uint32_t>(fli::kChunkHeaderSize)};
    switch (type) {
      case fli::kChunkPalette:
        DecodePalette(in);
        break;
      case fli::kChunkLineDelta:
        DecodeLineDelta(in, masked);
        break;
      case fli::kChunkBlack:
        ClearScreen(kFrameBuffer, 0);
        break;
      case fli::kChunkByteRun:
        DecodeByteRun(in);
        break;
      case fli::kChunkCopy:
        DecodeCopy(in);
        break;
      default:
        break;
    }
    if (size < fli::kChunkHeaderSize || size > staged) break;
    pos += size;
  }
}

// True if the file holds `frames` frame records and the closing record one after another, each
// at least a record header long and at most what the staging buffer takes after its size field.
bool RecordsFit(const std::vector<std::uint8_t>& file, std::uint32_t frames) {
  std::size_t pos = fli::kHeaderSize;
  for (std::uint32_t r = 0; r <= frames; ++r) {
    if (file.size() < pos + fli::kRecordHeaderSize) return false;
    const std::uint32_t length = fli::ReadU32(file.data() + pos);
    if (length < fli::kRecordHeaderSize || length > fli::kMaxRecordSize || file.size() - pos < length) return false;
    pos += length;
  }
  return true;
}

// The timer, the music and the XMS blocks stay as they are; text mode makes the message readable.
[[noreturn]] void InvalidFile() {
  rtl::TextMode(rtl::kCo80);
  rtl::SetEcho(true);
  rtl::WriteLn("Invalid FLI File");
  rtl::Halt(0);
}

}  // namespace

void FliLoad(std::uint32_t size) {
  FliOffset = 0;
  std::uint32_t kb = size / 1000;
  if (kb & 1) ++kb;
  // Below about 41000 bytes the rounding falls short of the file; such a file gets a block that
  // holds it (with the extra byte an odd last read moves).
  std::uint32_t needed_kb = (size + 1 + 1023) / 1024;
  if (kb < needed_kb) kb = needed_kb + (needed_kb & 1);
  kb = std::min<std::uint32_t>(kb, 0xFFFF & ~1u);
  FliHandle = XmsAlloc(static_cast<std::uint16_t>(kb));
  fli_block_bytes = kb * 1024;

  // A file shorter than one read block is read whole rather than with a full block, which would
  // run into the data behind it. The bytes read are also kept here, to check the frame records.
  std::vector<std::uint8_t> file;
  file.reserve(size);
  std::uint32_t total = 0;
  std::uint32_t n = std::min(kReadChunk, size);
  for (std::uint32_t i = 0; i < size / kReadChunk + 1; ++i) {
    ReadBlock(static_cast<std::uint16_t>(n));
    std::uint32_t c = n;  // a short read never returns: ReadBlock ends the program
    const std::uint8_t* read = rtl::RamPtr(Screen3);
    file.insert(file.end(), read, read + n);
    if (std::uint64_t{total} + c + kReadChunk > size) {
      n = std::uint64_t{total} + c < size ? size - total - c : 0;
    }
    if (c & 1) ++c;
    if (total < fli_block_bytes) {
      std::uint32_t moved = std::min(c, fli_block_bytes - total);
      if (moved > 0) {
        XmsMove(static_cast<std::uint16_t>(moved), 0, ScreenAddress(Screen3), FliHandle, total);
      }
    }
    total += c;
  }

  XmsMove(fli::kHeaderSize, FliHandle, 0, 0, ScreenAddress(Screen3));
  FliOffset = fli::kHeaderSize;
  const std::uint8_t* header = rtl::RamPtr(Screen3);
  if (header[fli::kHeaderMagic] != fli::kFileMagicLow || header[fli::kHeaderMagic + 1] != fli::kFileMagicHigh) {
    InvalidFile();
  }
  FliFrameCount = fli::ReadU16(header + fli::kHeaderFrameCount);
  // An animation without frames would never reach the frame number the scenes wait for, and one
  // whose frame count the file cannot hold would play its records round and round.
  if (FliFrameCount == 0 || !RecordsFit(file, FliFrameCount)) InvalidFile();
  FliFrame = 0;
}

void FliNextFrame() { FrameStep(false); }

void FliNextFrameMasked() { FrameStep(true); }

void FliFree() { XmsFree(FliHandle); }

void ResetFliState() {
  FliHandle = 0;
  FliOffset = 0;
  FliFrame = 0;
  FliFrameCount = 0;
  fli_block_bytes = 0;
}
