/*
 * Walks an FLI file record by record and chunk by chunk, checking sizes before reading the bytes
 * they cover. The chunks are played onto one picture and one palette that live for the whole walk,
 * because a line delta only makes sense on top of what earlier records drew. The first violation
 * ends the walk with a message, and an empty string means that the closing record was reached and
 * passed too. Whatever was collected in the info before a failure stays there.
 */
#include "fli_reader.h"

namespace datagen {

namespace {
unsigned U16(std::span<const std::uint8_t> d, std::size_t at) { return d[at] | (d[at + 1] << 8); }
// The top byte is widened to unsigned before its shift, since a byte of 80h or more shifted by 24
// would not fit a signed int.
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
}  // namespace

std::string ReadFli(std::span<const std::uint8_t> fli, FliInfo& info, std::vector<std::uint8_t>* first,
                    Palette* palette) {
  if (fli.size() < 128) return "shorter than the 128-byte FLI header";
  if (fli[4] != 0x11 || fli[5] != 0xAF) return "FLI magic AF11h missing at bytes 4-5";
  info.frames = static_cast<int>(U16(fli, 6));
  if (info.frames < 1) return "FLI frame count is 0";
  std::vector<std::uint8_t> fb(64000, 0);
  Palette pal{};
  std::size_t pos = 128;
  for (int rec = 1; rec <= info.frames + 1; ++rec) {
    if (pos + 16 > fli.size()) return "frame record " + std::to_string(rec) + " lies past the end";
    const std::uint32_t len = U32(fli, pos);
    if (len < 16 || len >= 64772)
      return "frame record " + std::to_string(rec) + " has size " + std::to_string(len) + " (16 to 64771 allowed)";
    if (pos + len > fli.size()) return "frame record " + std::to_string(rec) + " runs past the end";
    // Offsets are appended, never cleared, so the caller should pass a fresh FliInfo for each
    // file.
    info.records.push_back(static_cast<std::uint32_t>(pos));
    const unsigned chunks = U16(fli, pos + 6);
    std::size_t c = pos + 16;
    for (unsigned k = 0; k < chunks; ++k) {
      const std::string where = "frame record " + std::to_string(rec) + " chunk " + std::to_string(k + 1);
      if (c + 6 > pos + len) return where + " lies outside its record";
      const std::uint32_t clen = U32(fli, c);
      const unsigned type = U16(fli, c + 4);
      if (clen < 6 || c + clen > pos + len) return where + " has a bad size";
      const auto d = fli.subspan(c + 6, clen - 6);
      std::size_t p = 0;
      // Looks at p by reference, so it always asks whether n more bytes follow the current read
      // position within this chunk's data.
      auto need = [&](std::size_t n) { return p + n <= d.size(); };
      // A position past the end of the picture is not stored, but its value still counts towards
      // max_pixel.
      auto put = [&](std::size_t at, std::uint8_t v) {
        if (at < fb.size()) fb[at] = v;
        if (v > info.max_pixel) info.max_pixel = v;
      };
      bool bad = false;
      if (type == 11) {
        if (!need(2)) bad = true;
        const unsigned packets = bad ? 0 : U16(d, 0);
        p = 2;
        int idx = 0;
        for (unsigned q = 0; q < packets && !bad; ++q) {
          if (!need(2)) {
            bad = true;
            break;
          }
          // The skip is relative to the end of the previous packet: skip 4, count 3 sets entries 4
          // to 6, and a following skip of 2 starts at entry 9. A count byte of 0 stands for 256.
          idx += d[p];
          int n = d[p + 1] ? d[p + 1] : 256;
          p += 2;
          if (!need(3 * static_cast<std::size_t>(n))) {
            bad = true;
            break;
          }
          for (int i = 0; i < n; ++i, ++idx) {
            if ((idx & 255) >= 50) info.palette_outside_0_49 = true;
            pal[idx & 255] = {d[p], d[p + 1], d[p + 2]};
            p += 3;
          }
        }
      } else if (type == 12) {
        if (!need(4)) bad = true;
        const unsigned y0 = bad ? 0 : U16(d, 0), n = bad ? 0 : U16(d, 2);
        p = 4;
        for (unsigned y = y0; y < y0 + n && !bad; ++y) {
          if (!need(1)) {
            bad = true;
            break;
          }
          const int packets = d[p++];
          int x = 0;
          // Packets are skip, signed count, data. Bytes 10, FDh, 7 at the line's start paint 7 at
          // x = 10 to 12 and leave x at 13. A count of 0 paints nothing but keeps its skip, which
          // lets a packet move further than 255 pixels.
          for (int q = 0; q < packets; ++q) {
            if (!need(2)) {
              bad = true;
              break;
            }
            x += d[p];
            const int s = static_cast<std::int8_t>(d[p + 1]);
            p += 2;
            if (s > 0) {
              if (!need(s)) {
                bad = true;
                break;
              }
              for (int i = 0; i < s; ++i) put(y * 320 + x + i, d[p + i]);
              p += s;
              x += s;
            } else if (s < 0) {
              if (!need(1)) {
                bad = true;
                break;
              }
              for (int i = 0; i < -s; ++i) put(y * 320 + x + i, d[p]);
              p += 1;
              x -= s;
            }
          }
        }
      } else if (type == 13) {
        std::fill(fb.begin(), fb.end(), 0);
      } else if (type == 15) {
        for (int y = 0; y < 200 && !bad; ++y) {
          if (!need(1)) {
            bad = true;
            break;
          }
          const int packets = d[p++];
          int x = 0;
          for (int q = 0; q < packets; ++q) {
            if (!need(1)) {
              bad = true;
              break;
            }
            // The sign means the opposite of the line delta's: here a positive count repeats one
            // byte and a negative one copies literal bytes. There is no skip either, as this chunk
            // describes whole lines.
            const int s = static_cast<std::int8_t>(d[p++]);
            if (s > 0) {
              if (!need(1)) {
                bad = true;
                break;
              }
              for (int i = 0; i < s; ++i) put(y * 320 + x + i, d[p]);
              p += 1;
              x += s;
            } else if (s < 0) {
              if (!need(-s)) {
                bad = true;
                break;
              }
              for (int i = 0; i < -s; ++i) put(y * 320 + x + i, d[p + i]);
              p += -s;
              x -= s;
            }
          }
        }
      } else if (type == 16) {
        if (!need(64000)) bad = true;
        for (std::size_t i = 0; i < 64000 && !bad; ++i) put(i, d[i]);
      }
      if (bad) return where + " (type " + std::to_string(type) + ") runs past its data";
      // Advances by the declared size, not by the bytes consumed, so unknown chunk types and spare
      // bytes at a chunk's end are passed over.
      c += clen;
    }
    // Copied once all of record 1's chunks have been applied; later records go on changing fb and
    // pal.
    if (rec == 1) {
      if (first) *first = fb;
      if (palette) *palette = pal;
    }
    pos += len;
  }
  return {};
}

}  // namespace datagen
