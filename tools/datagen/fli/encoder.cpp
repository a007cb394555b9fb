/*
 * Packs pictures into FLI chunks, records and finally a whole file. Writer::Add encodes a frame
 * against the one before it, choosing among the allowed chunk kinds mainly by size, and keeps the
 * finished record along with the first and last frames. Finish then encodes a closing record from
 * the last frame back to the first, pads the result to a wanted size if asked, and fills in the
 * file header. Chunks and records start with blank size fields that are patched once their length
 * is known. The run-length codes must mirror DecodeChunk, including its opposite size signs for
 * the two kinds.
 */
#include "fli/encoder.h"

#include <algorithm>
#include <cstring>

namespace fli {
namespace {

// Longest packet either run-length code sends; a signed size byte holds 127 either way.
constexpr int kMaxPacket = 127;
// Runs this long are sent as one repeated byte; shorter ones stay literal.
constexpr int kMinRun = 3;

void PutU16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutU32At(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes StartChunk(std::uint16_t type) {
  Bytes c(kChunkHeaderSize, 0);
  c[kChunkType] = static_cast<std::uint8_t>(type & 0xFF);
  c[kChunkType + 1] = static_cast<std::uint8_t>(type >> 8);
  return c;
}

// The size counts the chunk's own header, so it can be set only after the last byte is appended.
Bytes EndChunk(Bytes c) {
  PutU32At(c, kChunkSize, static_cast<std::uint32_t>(c.size()));
  return c;
}

// Needs from < end. The result is at least 1, so the packet loops always move forward, and passing
// a nearer end cuts a run short.
int RunLength(const std::uint8_t* p, int from, int end) {
  int n = 1;
  while (from + n < end && p[from + n] == p[from]) ++n;
  return n;
}

// One line of a byte-run chunk: packets of s > 0 (s copies of one byte) or s < 0 (-s literals).
void ByteRunLine(Bytes& out, const std::uint8_t* line) {
  const std::size_t count_at = out.size();
  out.push_back(0);
  int packets = 0;
  int x = 0;
  while (x < kWidth) {
    const int run = RunLength(line, x, kWidth);
    if (run >= kMinRun) {
      const int n = std::min(run, kMaxPacket);
      out.push_back(static_cast<std::uint8_t>(n));
      out.push_back(line[x]);
      x += n;
    } else {
      // Literal bytes up to the next run worth sending as such.
      int end = x;
      // Traced on 5 5 7 7 7: the pair of 5s is below kMinRun and is taken as literals, then the
      // run of three 7s stops the loop. The line gets -2, 5, 5 and then 3, 7.
      while (end < kWidth && end - x < kMaxPacket && RunLength(line, end, kWidth) < kMinRun) {
        end += RunLength(line, end, std::min(kWidth, x + kMaxPacket));
      }
      end = std::min(end, x + kMaxPacket);
      const int n = end - x;
      out.push_back(static_cast<std::uint8_t>(-n));
      out.insert(out.end(), line + x, line + end);
      x = end;
    }
    ++packets;
  }
  // 320 pixels in packets of 3 run bytes or at least 1 literal between runs: at most 160.
  out[count_at] = static_cast<std::uint8_t>(packets);
}

// One changed line of a line-delta chunk against the previous frame's line.
void LineDeltaLine(Bytes& out, const std::uint8_t* prev, const std::uint8_t* cur) {
  const std::size_t count_at = out.size();
  out.push_back(0);
  int packets = 0;
  int x = 0;  // where the decoder stands
  int i = 0;
  while (true) {
    while (i < kWidth && prev[i] == cur[i]) ++i;
    if (i == kWidth) break;
    // A span of changes, taking in gaps of up to 2 unchanged pixels (cheaper than a new packet).
    int end = i + 1;
    // Changes at 10, 11 and 14 make one span: end is 12, the gap of two reaches the change at 14,
    // and end moves on to 15. Three equal pixels in a row end the span.
    while (true) {
      while (end < kWidth && prev[end] != cur[end]) ++end;
      int gap = end;
      while (gap < kWidth && gap - end < 3 && prev[gap] == cur[gap]) ++gap;
      if (gap < kWidth && gap - end < 3 && prev[gap] != cur[gap]) {
        end = gap;
        continue;
      }
      break;
    }
    int skip = i - x;
    // For a skip of 300 this sends 255 with size 0 and leaves 45 for the first real packet.
    while (skip > 255) {  // a skip byte holds 255: pass the rest with empty packets
      out.push_back(255);
      out.push_back(0);
      ++packets;
      skip -= 255;
    }
    bool first_packet = true;
    int p = i;
    while (p < end) {
      const int run = RunLength(cur, p, end);
      out.push_back(static_cast<std::uint8_t>(first_packet ? skip : 0));
      first_packet = false;
      if (run >= kMinRun) {
        const int n = std::min(run, kMaxPacket);
        out.push_back(static_cast<std::uint8_t>(-n));
        out.push_back(cur[p]);
        p += n;
      } else {
        int stop = p;
        while (stop < end && stop - p < kMaxPacket && RunLength(cur, stop, end) < kMinRun) {
          stop += RunLength(cur, stop, end);
        }
        // The last step may add a pair at 126 literals, giving 128, which a signed size byte
        // cannot hold as a positive number; the byte cut off starts the next packet.
        stop = std::min(stop, p + kMaxPacket);
        out.push_back(static_cast<std::uint8_t>(stop - p));
        out.insert(out.end(), cur + p, cur + stop);
        p = stop;
      }
      ++packets;
    }
    x = end;
    i = end;
  }
  if (packets > 255) {
    // Cannot happen with the span rules above (a packet covers 3 pixels on average); send the
    // whole line as literals to stay within the count byte all the same.
    out.resize(count_at);
    out.push_back(3);
    for (int a = 0; a < kWidth; a += 107) {
      const int n = std::min(107, kWidth - a);
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), cur + a, cur + a + n);
    }
    return;
  }
  out[count_at] = static_cast<std::uint8_t>(packets);
}

}  // namespace

// Sends only the colours of first..last that differ from prev, or the whole range when prev is
// null. With nothing to send the result is empty, without even a chunk header, and the caller must
// leave it out.
Bytes PaletteChunk(const Palette* prev, const Palette& cur, int first, int last) {
  first = std::clamp(first, 0, 255);
  last = std::clamp(last, first, 255);
  auto changed = [&](int i) { return !prev || std::memcmp(&(*prev)[i * 3], &cur[i * 3], 3) != 0; };
  Bytes c = StartChunk(kChunkPalette);
  PutU16(c, 0);
  int packets = 0;
  int at = 0;  // the decoder's colour index
  int i = first;
  while (i <= last) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    int end = i;
    while (end <= last && changed(end)) ++end;
    const int count = end - i;
    // The skip counts from the end of the previous packet: with colours 10-12 and 20 changed, the
    // skips are 10 and 7.
    c.push_back(static_cast<std::uint8_t>(i - at));
    c.push_back(static_cast<std::uint8_t>(count == 256 ? 0 : count));
    c.insert(c.end(), cur.begin() + i * 3, cur.begin() + end * 3);
    ++packets;
    at = end;
    i = end;
  }
  if (packets == 0) return {};
  c[kChunkHeaderSize] = static_cast<std::uint8_t>(packets);
  c[kChunkHeaderSize + 1] = static_cast<std::uint8_t>(packets >> 8);
  return EndChunk(std::move(c));
}

Bytes ByteRunChunk(const std::uint8_t* pixels) {
  Bytes c = StartChunk(kChunkByteRun);
  for (int y = 0; y < kHeight; ++y) ByteRunLine(c, pixels + y * kWidth);
  return EndChunk(std::move(c));
}

Bytes LineDeltaChunk(const std::uint8_t* prev, const std::uint8_t* cur, int* lines_out) {
  auto line_changed = [&](int y) { return std::memcmp(prev + y * kWidth, cur + y * kWidth, kWidth) != 0; };
  int y0 = 0;
  while (y0 < kHeight && !line_changed(y0)) ++y0;
  int y1 = kHeight - 1;
  while (y1 >= y0 && !line_changed(y1)) --y1;
  const int lines = y0 < kHeight ? y1 - y0 + 1 : 0;
  if (lines_out) *lines_out = lines;
  Bytes c = StartChunk(kChunkLineDelta);
  PutU16(c, lines ? y0 : 0);
  PutU16(c, lines);
  for (int y = y0; y < y0 + lines; ++y) {
    if (line_changed(y)) {
      LineDeltaLine(c, prev + y * kWidth, cur + y * kWidth);
    } else {
      // An unchanged line inside the range still needs its packet count of 0, because the decoder
      // reads one count per line.
      c.push_back(0);
    }
  }
  return EndChunk(std::move(c));
}

Bytes CopyChunk(const std::uint8_t* pixels) {
  Bytes c = StartChunk(kChunkCopy);
  c.insert(c.end(), pixels, pixels + kPixels);
  return EndChunk(std::move(c));
}

Bytes RawChunk(std::uint16_t type, const Bytes& data) {
  Bytes c = StartChunk(type);
  c.insert(c.end(), data.begin(), data.end());
  return EndChunk(std::move(c));
}

Bytes BlackChunk() { return EndChunk(StartChunk(kChunkBlack)); }

Bytes PaddingChunk(std::size_t size) {
  Bytes c = StartChunk(kChunkPadding);
  // A size below the header is raised to it, so callers that need an exact fill must ask for at
  // least kChunkHeaderSize.
  c.resize(std::max(size, kChunkHeaderSize), 0);
  return EndChunk(std::move(c));
}

Bytes Record(const std::vector<Bytes>& chunks) {
  Bytes r(kRecordHeaderSize, 0);
  r[kRecordMagic] = static_cast<std::uint8_t>(kFrameMagic & 0xFF);
  r[kRecordMagic + 1] = static_cast<std::uint8_t>(kFrameMagic >> 8);
  r[kRecordChunkCount] = static_cast<std::uint8_t>(chunks.size() & 0xFF);
  r[kRecordChunkCount + 1] = static_cast<std::uint8_t>(chunks.size() >> 8);
  for (const Bytes& c : chunks) r.insert(r.end(), c.begin(), c.end());
  PutU32At(r, kRecordSize, static_cast<std::uint32_t>(r.size()));
  return r;
}

Writer::Writer(EncodeOptions options) : options_(options) {}

// Encodes cur as the change from prev, with the palette ahead of the picture. A null prev stands
// for a black screen and a palette of unknown content, so the full palette range is sent.
Bytes Writer::Encode(const Frame* prev, const Frame& cur, bool first) const {
  std::vector<Bytes> chunks;
  Bytes pal = PaletteChunk(prev ? &prev->palette : nullptr, cur.palette, options_.palette_first, options_.palette_last);
  if (!pal.empty()) chunks.push_back(std::move(pal));

  static const std::vector<std::uint8_t> kBlack(kPixels, 0);
  const std::uint8_t* base = prev ? prev->pixels.data() : kBlack.data();
  // The first frame is either a delta or a whole frame, depending on first_frame_delta. Later
  // frames may always be deltas, and full_frames_after_first adds whole frames as rivals.
  const bool delta_allowed = !first || options_.first_frame_delta;
  const bool full_allowed = first ? !options_.first_frame_delta : options_.full_frames_after_first;

  Bytes best;
  bool unchanged = false;
  if (delta_allowed) {
    int lines = 0;
    best = LineDeltaChunk(base, cur.pixels.data(), &lines);
    unchanged = lines == 0;  // the screen already shows this picture: no image chunk
    if (unchanged) best.clear();
  }
  const bool all_black = std::all_of(cur.pixels.begin(), cur.pixels.end(), [](std::uint8_t v) { return v == 0; });
  if (full_allowed && !unchanged && all_black) {
    best = BlackChunk();
  } else if (full_allowed && !unchanged) {
    Bytes run = ByteRunChunk(cur.pixels.data());
    // On a tie the delta stays; best is empty here only when no delta was allowed.
    if (best.empty() || run.size() < best.size()) best = std::move(run);
    // Noisy pictures can make either code larger than the raw pixels, so a plain copy takes over
    // once it is cheaper.
    if (best.size() > kPixels + kChunkHeaderSize) best = CopyChunk(cur.pixels.data());
  }
  if (!best.empty()) chunks.push_back(std::move(best));
  return Record(chunks);
}

// Leaves the writer untouched, so a caller can weigh a frame's record before adding it.
Bytes Writer::EncodeNext(const Frame& frame) const { return Encode(last_ ? &*last_ : nullptr, frame, !last_); }

// Before the first Add there is no first frame, so the frame is compared with itself and the
// record comes out without chunks.
Bytes Writer::EncodeRing(const Frame& frame) const {
  const Frame& to = first_ ? *first_ : frame;
  return Encode(&frame, to, false);
}

void Writer::Add(const Frame& frame) {
  // Encoded before last_ is replaced, since the delta is taken against the previous frame.
  Bytes r = EncodeNext(frame);
  size_ += r.size();
  records_.push_back(std::move(r));
  if (!first_) first_ = frame;
  last_ = frame;
}

std::optional<Bytes> Writer::Finish(std::optional<std::size_t> pad_to, std::string* error) const {
  auto fail = [&](const std::string& why) -> std::optional<Bytes> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (records_.empty()) return fail("no frames");
  if (records_.size() > 0xFFFF) return fail("more than 65535 frames");
  Bytes ring = EncodeRing(*last_);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].size() > kMaxRecordSize) {
      return fail("frame " + std::to_string(i + 1) + " record of " + std::to_string(records_[i].size()) +
                  " bytes is too long");
    }
  }
  if (ring.size() > kMaxRecordSize) return fail("closing record is too long");

  const std::size_t content = size_ + ring.size();
  Bytes tail;  // padding after the closing record
  if (pad_to) {
    if (content > *pad_to) {
      return fail("animation of " + std::to_string(content) + " bytes exceeds its " + std::to_string(*pad_to) +
                  "-byte block");
    }
    std::size_t pad = *pad_to - content;
    // Padding is itself a chunk, so a gap smaller than a chunk header cannot be filled.
    if (pad > 0 && pad < kChunkHeaderSize) {
      return fail("animation is " + std::to_string(pad) + " bytes short of its block");
    }
    if (pad > 0) {
      // Inside the closing record as far as the record limit allows, the rest behind it as a
      // top-level chunk that no frame step reaches.
      const std::size_t room = kMaxRecordSize - ring.size();
      std::size_t inside = std::min(room, pad);
      // The remainder must also hold a chunk header. With 6-byte headers, room 100 and pad 103,
      // inside drops from 100 to 97 and the tail gets 6.
      if (inside < pad && pad - inside < kChunkHeaderSize) {
        inside = pad - kChunkHeaderSize;
      }
      if (inside < kChunkHeaderSize) inside = 0;
      if (inside > 0) {
        const Bytes chunk = PaddingChunk(inside);
        ring.insert(ring.end(), chunk.begin(), chunk.end());
        // The record was already closed, so its size and chunk count must be raised to include the
        // padding, or a reader would not step over it.
        PutU32At(ring, kRecordSize, static_cast<std::uint32_t>(ring.size()));
        const unsigned count = ReadU16(&ring[kRecordChunkCount]) + 1;
        ring[kRecordChunkCount] = static_cast<std::uint8_t>(count & 0xFF);
        ring[kRecordChunkCount + 1] = static_cast<std::uint8_t>(count >> 8);
      }
      if (pad > inside) tail = PaddingChunk(pad - inside);
    }
  }

  Bytes out(kHeaderSize, 0);
  out.reserve(content + tail.size());
  for (const Bytes& r : records_) out.insert(out.end(), r.begin(), r.end());
  out.insert(out.end(), ring.begin(), ring.end());
  out.insert(out.end(), tail.begin(), tail.end());
  // Set after everything is appended, so the size field includes the tail.
  PutU32At(out, kHeaderFileSize, static_cast<std::uint32_t>(out.size()));
  auto put16 = [&](std::size_t at, unsigned v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(kHeaderMagic, kFileMagic);
  // The closing record is left out of the count; ReadStructure expects it as one extra record.
  put16(kHeaderFrameCount, static_cast<unsigned>(records_.size()));
  put16(kHeaderWidth, kWidth);
  put16(kHeaderHeight, kHeight);
  put16(kHeaderDepth, 8);
  put16(kHeaderFlags, 3);
  put16(kHeaderSpeed, options_.speed);
  return out;
}

std::optional<Bytes> Encode(const std::vector<Frame>& frames, const EncodeOptions& options,
                            std::optional<std::size_t> pad_to, std::string* error) {
  Writer w(options);
  for (const Frame& f : frames) w.Add(f);
  return w.Finish(pad_to, error);
}

}  // namespace fli
