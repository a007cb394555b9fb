// FLI writer: turns a sequence of 320x200 indexed frames with 6-bit palettes into an AF11h file
// of frame records 1..N and the closing record N + 1 (frame N back to frame 1).
//
// Each record carries a palette chunk only where the palette changed and the smallest image chunk
// the options allow: byte run or copy for a whole frame, a line delta of the changed lines and
// runs otherwise, nothing for an unchanged picture. Animations played under captions (the masked
// decode) must never send a whole frame after the first, and one whose first frame is decoded
// over a title must start with a delta over a black screen: the options say so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/fli.h"
#include "formats/fli_reader.h"

namespace fli {

using Bytes = std::vector<std::uint8_t>;

struct EncodeOptions {
  // Frame 1 as a line delta over a black screen instead of a whole frame.
  bool first_frame_delta = false;
  // Byte-run or copy chunks allowed after frame 1 (also in the closing record).
  bool full_frames_after_first = true;
  // Palette entries the palette chunks may send.
  int palette_first = 0;
  int palette_last = 255;
  // Header speed in 1/70 s (used by other players; ours paces itself).
  std::uint16_t speed = 5;
};

// Chunk encoders, each returning a whole chunk with its 6-byte header.
// Changed entries of [first, last] (all of them when prev is null); empty when nothing changed.
Bytes PaletteChunk(const Palette* prev, const Palette& cur, int first = 0, int last = 255);
Bytes ByteRunChunk(const std::uint8_t* pixels);
// Lines from the first to the last changed one; lines_out gets the line count (0: no change, and
// the chunk then sends no line).
Bytes LineDeltaChunk(const std::uint8_t* prev, const std::uint8_t* cur, int* lines_out = nullptr);
Bytes CopyChunk(const std::uint8_t* pixels);
Bytes BlackChunk();
// A chunk of `type` around data as given (also data no decoder accepts, for tests).
Bytes RawChunk(std::uint16_t type, const Bytes& data);
// A chunk of a type no reader decodes, of exactly size bytes (at least 6).
Bytes PaddingChunk(std::size_t size);
// A frame record holding the chunks in order.
Bytes Record(const std::vector<Bytes>& chunks);

class Writer {
 public:
  explicit Writer(EncodeOptions options = {});

  // The record that frame would get if added next.
  Bytes EncodeNext(const Frame& frame) const;
  // The closing record that would follow if frame were the last.
  Bytes EncodeRing(const Frame& frame) const;
  void Add(const Frame& frame);

  int frame_count() const { return static_cast<int>(records_.size()); }
  // Header plus the records added so far.
  std::size_t size() const { return size_; }

  // The whole file: header, records, the closing record; padded to exactly pad_to bytes when
  // pad_to is given (a padding chunk appended inside the closing record, or as many records'
  // worth of padding chunks as the record size limit needs). Fails with nullopt if the file is
  // already longer than pad_to, if it would be 1-5 bytes short, or if a record is too long.
  std::optional<Bytes> Finish(std::optional<std::size_t> pad_to = std::nullopt, std::string* error = nullptr) const;

 private:
  Bytes Encode(const Frame* prev, const Frame& cur, bool first) const;

  EncodeOptions options_;
  std::vector<Bytes> records_;
  std::size_t size_ = kHeaderSize;
  std::optional<Frame> first_;
  std::optional<Frame> last_;
};

// Convenience: all frames through one writer.
std::optional<Bytes> Encode(const std::vector<Frame>& frames, const EncodeOptions& options = {},
                            std::optional<std::size_t> pad_to = std::nullopt, std::string* error = nullptr);

}  // namespace fli
