/*
 * Builds two kinds of filler file in memory, each exactly as long as the caller asks. The
 * animation path draws all frames first, then encodes the first one whole and each later one as a
 * difference from its predecessor, wrapping every result in sized chunks and frame records. A
 * padding chunk takes up the remaining bytes. The module path writes only headers and one blank
 * pattern, then spreads the remaining length over silent samples. Both throw std::runtime_error
 * when the requested size cannot be met.
 */
#include "placeholders.h"

#include <stdexcept>
#include <string>

namespace datagen {

namespace {

// The Put helpers overwrite bytes that must already exist, low byte first, while the Push helpers
// append. The module's sample lengths are high byte first, so they are written by hand instead.
void Put16(std::vector<std::uint8_t>& v, std::size_t at, unsigned x) {
  v[at] = x & 0xFF;
  v[at + 1] = (x >> 8) & 0xFF;
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xFF;
}
void Push16(std::vector<std::uint8_t>& v, unsigned x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void Push32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}

using Frame = std::vector<std::uint8_t>;  // 64000 indices

// The centre moves sideways only: with 10 frames, x runs from 130 at frame 0 to 190 at frame 5 and
// back to 142 at frame 9, so the step back to frame 0 is as small as the others.
Frame DriftFrame(int f, int frames) {
  Frame px(64000);
  // A dim field with a soft light that circles once per loop.
  const int cx = 160 + (f * 4 < frames * 2 ? f * 120 / frames : (frames - f) * 120 / frames) - 30;
  const int cy = 100;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int dx = x - cx, dy = y - cy;
      const int d2 = dx * dx + dy * dy;
      // Brightness is 49 at the centre and falls with squared distance. The floor rises from 0 on
      // the top row to 7 at the bottom, which keeps every index within the 50 colours that
      // ColourChunk defines.
      int v = 49 - d2 / 20;
      if (v < (y * 8) / 200) v = (y * 8) / 200;
      px[y * 320 + x] = static_cast<std::uint8_t>(v);
    }
  return px;
}

// The stored size covers the 6-byte chunk header and the pad byte. Three data bytes give 9, padded
// to 10, so chunks always end on an even length.
void Chunk(std::vector<std::uint8_t>& frame, unsigned type, const std::vector<std::uint8_t>& data) {
  std::size_t len = 6 + data.size();
  const bool pad = len & 1;
  Push32(frame, static_cast<std::uint32_t>(len + (pad ? 1 : 0)));
  Push16(frame, type);
  frame.insert(frame.end(), data.begin(), data.end());
  if (pad) frame.push_back(0);
}

// The two lists run in parallel, so types needs an entry for each chunk. The record size includes
// its own 16-byte header, whose last 8 bytes stay zero.
std::vector<std::uint8_t> FrameRecord(const std::vector<std::vector<std::uint8_t>>& chunks,
                                      const std::vector<unsigned>& types) {
  std::vector<std::uint8_t> body;
  for (std::size_t i = 0; i < chunks.size(); ++i) Chunk(body, types[i], chunks[i]);
  std::vector<std::uint8_t> rec;
  Push32(rec, static_cast<std::uint32_t>(16 + body.size()));
  Push16(rec, 0xF1FA);
  Push16(rec, static_cast<unsigned>(chunks.size()));
  rec.resize(16, 0);
  rec.insert(rec.end(), body.begin(), body.end());
  return rec;
}

// One packet holds all the colours. Components stay within 6 bits: entry 0 is (0, 0, 8) and entry
// 49 is (40, 48, 63).
std::vector<std::uint8_t> ColourChunk() {
  std::vector<std::uint8_t> d;
  Push16(d, 1);
  d.push_back(0);   // skip
  d.push_back(50);  // entries 0-49: night blue to a pale light
  for (int i = 0; i < 50; ++i) {
    d.push_back(static_cast<std::uint8_t>(i * 40 / 49));
    d.push_back(static_cast<std::uint8_t>(i * 48 / 49));
    d.push_back(static_cast<std::uint8_t>(8 + i * 55 / 49));
  }
  return d;
}

// Each line is packed on its own as a packet count followed by its packets. A positive length
// repeats one byte; a negative length introduces that many literal bytes. A line of one colour
// takes three repeats: 127, 127 and 66.
std::vector<std::uint8_t> ByteRun(const Frame& px) {
  std::vector<std::uint8_t> d;
  for (int y = 0; y < 200; ++y) {
    const std::uint8_t* line = &px[y * 320];
    std::vector<std::uint8_t> packets;
    int count = 0;
    for (int x = 0; x < 320;) {
      int n = 1;
      while (x + n < 320 && n < 127 && line[x + n] == line[x]) ++n;
      packets.push_back(static_cast<std::uint8_t>(n));
      packets.push_back(line[x]);
      ++count;
      x += n;
    }
    // The packet count is a single byte, so a line with more than 255 runs could not be stored.
    // Literals always fit, needing just three packets per line.
    if (count > 255) {  // too busy for repeats: literal packets of up to 127 bytes
      packets.clear();
      count = 0;
      for (int x = 0; x < 320; x += 127) {
        const int n = 320 - x < 127 ? 320 - x : 127;
        packets.push_back(static_cast<std::uint8_t>(-n));
        packets.insert(packets.end(), line + x, line + x + n);
        ++count;
      }
    }
    d.push_back(static_cast<std::uint8_t>(count));
    d.insert(d.end(), packets.begin(), packets.end());
  }
  return d;
}

// Stores one span per changed line, from its first to its last differing pixel, including equal
// pixels in between. Lines above and below the changed range are left out; unchanged lines inside
// it still need a zero packet count to keep the line position in step.
std::vector<std::uint8_t> LineDelta(const Frame& from, const Frame& to) {
  int first = -1, last = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (from[y * 320 + x] != to[y * 320 + x]) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  std::vector<std::uint8_t> d;
  if (first < 0) {
    Push16(d, 0);
    Push16(d, 0);
    return d;
  }
  Push16(d, static_cast<unsigned>(first));
  Push16(d, static_cast<unsigned>(last - first + 1));
  for (int y = first; y <= last; ++y) {
    int a = -1, b = -1;
    for (int x = 0; x < 320; ++x)
      if (from[y * 320 + x] != to[y * 320 + x]) {
        if (a < 0) a = x;
        b = x;
      }
    if (a < 0) {
      d.push_back(0);
      continue;
    }
    std::vector<std::uint8_t> packets;
    int count = 0, x = 0, skip = a;
    // A first change at x = 300 gives one packet (255, 0), then a skip of 45 on the first packet
    // with data.
    while (skip > 255) {  // skips are one byte: long ones take empty packets
      packets.push_back(255);
      packets.push_back(0);
      ++count;
      x += 255;
      skip -= 255;
    }
    x += skip;
    while (x <= b) {
      const int n = b - x + 1 < 127 ? b - x + 1 : 127;
      packets.push_back(static_cast<std::uint8_t>(skip));
      packets.push_back(static_cast<std::uint8_t>(n));
      packets.insert(packets.end(), &to[y * 320 + x], &to[y * 320 + x] + n);
      ++count;
      x += n;
      // Later packets continue where the previous one ended.
      skip = 0;
    }
    d.push_back(static_cast<std::uint8_t>(count));
    d.insert(d.end(), packets.begin(), packets.end());
  }
  return d;
}

}  // namespace

std::vector<std::uint8_t> PlaceholderAnimation(int block, std::size_t size) {
  const int frames = block == 55 ? 20 : 10;
  std::vector<Frame> px;
  for (int f = 0; f < frames; ++f) px.push_back(DriftFrame(f, frames));
  std::vector<std::uint8_t> out(128, 0);
  // The size at offset 0 stays zero until the end. The frame count leaves out the closing ring
  // frame, so 10 frames are followed by an eleventh record.
  Put16(out, 4, 0xAF11);
  Put16(out, 6, static_cast<unsigned>(frames));
  Put16(out, 8, 320);
  Put16(out, 10, 200);
  Put16(out, 12, 8);
  Put16(out, 14, 3);
  Put16(out, 16, 5);
  auto add = [&](const std::vector<std::uint8_t>& rec) { out.insert(out.end(), rec.begin(), rec.end()); };
  add(FrameRecord({ColourChunk(), ByteRun(px[0])}, {11, 15}));
  for (int f = 1; f < frames; ++f) add(FrameRecord({LineDelta(px[f - 1], px[f])}, {12}));
  // Leads from the last picture back to the first, so a loop can resume at the second frame
  // without decoding the full first one again.
  add(FrameRecord({LineDelta(px[frames - 1], px[0])}, {12}));
  // The filler needs at least its own 6-byte header. Checking this first also keeps the
  // subtraction below from wrapping.
  if (out.size() + 6 > size) throw std::runtime_error("placeholder animation exceeds its block");
  // The rest is one top-level chunk of an unknown type, which players pass over by its size.
  const std::size_t fill = size - out.size();
  const std::size_t at = out.size();
  out.resize(size, 0);
  // The filler's size counts its own header, so it ends exactly at the end of the file.
  Put32(out, at, static_cast<std::uint32_t>(fill));
  Put16(out, at + 4, 0x1234);
  Put32(out, 0, static_cast<std::uint32_t>(size));
  return out;
}

// The zero-filled start already serves as an order list naming pattern 0 and as a pattern with no
// notes.
std::vector<std::uint8_t> PlaceholderModule(std::size_t size) {
  const std::size_t header = 1084, pattern = 1024;
  if (size < header + pattern) throw std::runtime_error("module block too small");
  std::vector<std::uint8_t> out(header + pattern, 0);
  const char title[] = "kelvoran (silence)";
  for (std::size_t i = 0; i + 1 < sizeof title; ++i) out[i] = static_cast<std::uint8_t>(title[i]);
  std::size_t left = size - header - pattern;
  // A size of 344692 leaves 342584 sample bytes: five samples of 60000 and a sixth of 42584.
  // Headers not reached keep length 0.
  for (int s = 1; s <= 30 && left > 0; ++s) {
    const std::size_t len = left > 60000 ? 60000 : left;
    // Lengths are stored in 16-bit words, so an odd byte could not be described. Only the last
    // sample can trip this, as 60000 is even.
    if (len & 1) throw std::runtime_error("module sample bytes must be even");
    const std::size_t h = 20 + 30 * (s - 1);
    const std::string name = "silence " + std::to_string(s);
    for (std::size_t i = 0; i < name.size(); ++i) out[h + i] = static_cast<std::uint8_t>(name[i]);
    // High byte first: 60000 bytes are 30000 words, stored as 0x75, 0x30.
    out[h + 22] = static_cast<std::uint8_t>((len / 2) >> 8);
    out[h + 23] = static_cast<std::uint8_t>((len / 2) & 0xFF);
    out[h + 25] = 64;  // volume
    out[h + 29] = 1;   // loop length 1 word: no loop
    left -= len;
  }
  if (left > 0) throw std::runtime_error("module block too large for 30 samples");
  out[950] = 1;  // song length
  out[951] = 127;
  out[1080] = 'M';
  out[1081] = '.';
  out[1082] = 'K';
  out[1083] = '.';
  out.resize(size, 0);  // silent sample data
  return out;
}

}  // namespace datagen
