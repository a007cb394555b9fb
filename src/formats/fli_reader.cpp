/*
 * Reads FLI animations in two stages: ReadStructure walks the record sizes and notes where each
 * record lies, then DecodeRecord applies one record's chunks to a Screen that the caller keeps
 * between calls. That screen carries pixels, palette and the highest values written from frame to
 * frame, so records have to be decoded in order from a fresh one. Failures come back as false or
 * an empty optional, with the reason in the error string if one was given.
 */
#include "formats/fli_reader.h"

#include <algorithm>

namespace fli {
namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Bounded reads over one chunk's data.
struct Cursor {
  const std::uint8_t* p;
  std::size_t left;
  bool ok = true;
  // Past the end it yields 0 and clears ok for good. The decoding loops test ok, so a short chunk
  // ends early and is reported once, at the end of DecodeChunk.
  std::uint8_t U8() {
    if (left < 1) {
      ok = false;
      return 0;
    }
    --left;
    return *p++;
  }
  std::uint16_t U16() {
    // Low byte first; reading it in its own statement fixes the order of the two reads.
    const unsigned lo = U8();
    return static_cast<std::uint16_t>(lo | (U8() << 8));
  }
};

// With masked set, a pixel already at 220 or above is kept, and the refused value does not count
// towards the highest one written.
void Put(Screen& s, unsigned p, std::uint8_t v, bool masked) {
  p &= 0xFFFF;  // the player's offset is 16-bit
  if (masked && s.pixels[p] >= 220) return;
  s.pixels[p] = v;
  s.highest_pixel_written = std::max<int>(s.highest_pixel_written, v);
}

// Applies one chunk to the screen. What was decoded before a chunk ran short stays on the screen,
// so after a failure the screen is partly updated.
bool DecodeChunk(std::uint16_t type, Cursor c, Screen& s, bool masked, std::string* error) {
  switch (type) {
    case kChunkPalette: {
      const unsigned packets = c.U16();
      unsigned i = 0;
      for (unsigned k = 0; k < packets && c.ok; ++k) {
        // The skip counts from where the last packet ended: skip 10, count 2 sets entries 10 and
        // 11, and a following skip of 3 starts at 15.
        i += c.U8();
        unsigned count = c.U8();
        // A count byte cannot hold 256, so 0 stands for the whole palette.
        if (count == 0) count = 256;
        for (unsigned j = 0; j < count && c.ok; ++j, ++i) {
          const std::uint8_t r = c.U8(), g = c.U8(), b = c.U8();
          s.highest_palette_entry_written = std::max<int>(s.highest_palette_entry_written, i & 0xFF);
          std::uint8_t* e = &s.palette[(i & 0xFF) * 3];
          e[0] = r & 63;
          e[1] = g & 63;
          e[2] = b & 63;
        }
      }
      break;
    }
    case kChunkLineDelta: {
      const unsigned y0 = c.U16();
      const unsigned n = c.U16();
      for (unsigned y = y0; y < y0 + n && c.ok; ++y) {
        unsigned x = 0;
        const unsigned packets = c.U8();
        for (unsigned k = 0; k < packets && c.ok; ++k) {
          x += c.U8();
          // The size byte is signed: positive copies that many bytes, negative repeats one value,
          // and 0 just moves x by the skip. So FEh followed by 7 writes two pixels of 7.
          const int size = static_cast<std::int8_t>(c.U8());
          if (size > 0) {
            for (int j = 0; j < size && c.ok; ++j, ++x) Put(s, y * kWidth + x, c.U8(), masked);
          } else if (size < 0) {
            const std::uint8_t v = c.U8();
            for (int j = 0; j < -size && c.ok; ++j, ++x) Put(s, y * kWidth + x, v, masked);
          }
        }
      }
      break;
    }
    case kChunkBlack:
      std::fill(s.pixels.begin(), s.pixels.begin() + kPixels, 0);
      break;
    case kChunkByteRun:
      for (unsigned y = 0; y < kHeight && c.ok; ++y) {
        unsigned x = 0;
        const unsigned packets = c.U8();
        for (unsigned k = 0; k < packets && c.ok; ++k) {
          // The signs mean the opposite of those in a line delta: positive repeats one value,
          // negative copies bytes.
          const int size = static_cast<std::int8_t>(c.U8());
          if (size > 0) {
            const std::uint8_t v = c.U8();
            for (int j = 0; j < size && c.ok; ++j, ++x) Put(s, y * kWidth + x, v, false);
          } else {
            for (int j = 0; j < -size && c.ok; ++j, ++x) Put(s, y * kWidth + x, c.U8(), false);
          }
        }
      }
      break;
    case kChunkCopy:
      for (unsigned p = 0; p < kPixels && c.ok; ++p) Put(s, p, c.U8(), false);
      break;
    default:
      break;  // passed over
  }
  if (!c.ok) return Fail(error, "chunk of type " + std::to_string(type) + " runs past its end");
  return true;
}

}  // namespace

// Decodes the chunks of one record in their stored order. The record and chunk sizes are checked
// before any chunk data is read.
bool DecodeRecord(const std::uint8_t* record, std::size_t available, Screen& screen, bool masked, std::string* error) {
  if (available < kRecordHeaderSize) return Fail(error, "frame record header cut short");
  // The low 16 bits are enough for records listed by ReadStructure, which refuses those longer
  // than 64771 bytes.
  const std::size_t len = ReadU16(record + kRecordSize);
  if (len < kRecordHeaderSize || len > available) {
    return Fail(error, "frame record size " + std::to_string(len) + " out of range");
  }
  const unsigned chunks = ReadU16(record + kRecordChunkCount);
  std::size_t at = kRecordHeaderSize;
  for (unsigned k = 0; k < chunks; ++k) {
    if (at + kChunkHeaderSize > len) {
      return Fail(error, "chunk " + std::to_string(k + 1) + " header outside its record");
    }
    const std::uint32_t size = ReadU32(record + at + kChunkSize);
    const std::uint16_t type = ReadU16(record + at + kChunkType);
    // The minimum size also ensures that the loop moves forward; at never exceeds len, so the
    // subtraction cannot wrap.
    if (size < kChunkHeaderSize || size > len - at) {
      return Fail(error, "chunk " + std::to_string(k + 1) + " size " + std::to_string(size) + " outside its record");
    }
    Cursor c{record + at + kChunkHeaderSize, size - kChunkHeaderSize};
    if (!DecodeChunk(type, c, screen, masked, error)) return false;
    at += size;
  }
  return true;
}

// Lists the chunk types without decoding. A bad chunk size gives an empty list, not the types
// found so far.
std::vector<std::uint16_t> ChunkTypes(const std::uint8_t* record, std::size_t available) {
  std::vector<std::uint16_t> types;
  if (available < kRecordHeaderSize) return types;
  const std::size_t len = ReadU16(record + kRecordSize);
  if (len < kRecordHeaderSize || len > available) return types;
  std::size_t at = kRecordHeaderSize;
  for (unsigned k = 0; k < ReadU16(record + kRecordChunkCount); ++k) {
    if (at + kChunkHeaderSize > len) return {};
    const std::uint32_t size = ReadU32(record + at + kChunkSize);
    if (size < kChunkHeaderSize || size > len - at) return {};
    types.push_back(ReadU16(record + at + kChunkType));
    at += size;
  }
  return types;
}

std::optional<Structure> ReadStructure(const std::uint8_t* data, std::size_t size, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Structure> {
    Fail(error, why);
    return std::nullopt;
  };
  if (size < kHeaderSize) return fail("shorter than the 128-byte header");
  if (data[kHeaderMagic] != kFileMagicLow || data[kHeaderMagic + 1] != kFileMagicHigh) {
    return fail("header magic is not AF11h");
  }
  Structure st;
  st.frame_count = ReadU16(data + kHeaderFrameCount);
  st.header_size = ReadU32(data + kHeaderFileSize);
  st.speed = ReadU16(data + kHeaderSpeed);
  if (st.frame_count == 0) return fail("frame count is 0");
  std::size_t at = kHeaderSize;
  // Runs one past the frame count to take in the closing record, so a valid result holds
  // frame_count + 1 records.
  for (int i = 1; i <= st.frame_count + 1; ++i) {
    const std::string name = i > st.frame_count ? "closing record" : "frame " + std::to_string(i);
    if (at + kRecordHeaderSize > size) return fail(name + " lies past the end of the file");
    const std::uint32_t len = ReadU32(data + at + kRecordSize);
    // Tested before the range check, so an overlong record is named as such even when it also
    // leaves the file.
    if (len > kMaxRecordSize) {
      return fail(name + " record of " + std::to_string(len) + " bytes is too long");
    }
    if (len < kRecordHeaderSize || at + len > size) {
      return fail(name + " record size " + std::to_string(len) + " out of range");
    }
    st.records.push_back(at);
    st.record_sizes.push_back(len);
    at += len;
  }
  st.end = at;
  return st;
}

// Returns a full copy of pixels and palette for each record, since the screen goes on changing.
// The closing record is last in the list and is included if with_ring is set. One bad record
// discards all frames.
std::optional<std::vector<Frame>> DecodeFrames(const std::uint8_t* data, std::size_t size, bool with_ring,
                                               std::string* error) {
  std::optional<Structure> st = ReadStructure(data, size, error);
  if (!st) return std::nullopt;
  Screen screen;
  std::vector<Frame> frames;
  const std::size_t count = st->records.size() - (with_ring ? 0 : 1);
  for (std::size_t i = 0; i < count; ++i) {
    std::string why;
    if (!DecodeRecord(data + st->records[i], st->record_sizes[i], screen, false, &why)) {
      Fail(error, "frame " + std::to_string(i + 1) + ": " + why);
      return std::nullopt;
    }
    Frame f;
    f.pixels.assign(screen.pixels.begin(), screen.pixels.begin() + kPixels);
    f.palette = screen.palette;
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace fli
