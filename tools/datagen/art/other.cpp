#include "art/dmath.h"
#include "art/generic.h"
#include "art/scenes.h"
#include "palettes.h"

namespace datagen::art {

namespace {

Palette Grey(int first, int last) {
  Palette p{};
  Ramp(p, first, last, {{0, 0, 0}, {20, 24, 30}, {60, 62, 63}});
  CaptionColours(p);
  return p;
}

PictureSpec Landscape(int block, int first, int last, bool zero_sky) {
  PictureSpec s;
  s.render = [=](double detail) {
    Tone t = NightLandscape(static_cast<std::uint32_t>(block));
    Quantiser q{Indices(first, last), 1.0, 0.8, static_cast<std::uint32_t>(block)};
    Palette pal = Grey(first, last);
    Fixed f = NoFixed();
    if (zero_sky) {
      for (int y = 0; y < 130; ++y)
        for (int x = 0; x < W; ++x) f[y * W + x] = 0;
      Ramp(pal, 27, 126, {{2, 2, 8}, {10, 12, 30}, {40, 44, 63}, {10, 12, 30}, {2, 2, 8}});
    }
    return Finish(t, q, detail, pal, &f);
  };
  return s;
}

PictureSpec Flat(const Palette& pal) {
  PictureSpec s;
  s.render = [pal](double) {
    Picture p;
    p.palette = pal;
    return p;
  };
  return s;
}

PictureSpec Card(const char* text) {
  PictureSpec s;
  s.render = [text](double) {
    Picture p;
    Ramp(p.palette, 220, 245, {{20, 30, 50}, {63, 63, 63}});
    Path path;
    const double w = TextWidth(text, kCondBold, 40);
    path.Text(text, kCondBold, 40, 160 - w / 2, 114);
    const Mask m = Coverage(path);
    for (int i = 0; i < W * H; ++i)
      if (m[i] >= 0.5f) p.pixels[i] = static_cast<std::uint8_t>(220 + (i / W) % 26);
    return p;
  };
  return s;
}

}  // namespace

PictureSpec OtherPicture(int block) {
  switch (block) {
    case 51: return Landscape(block, 1, 26, true);
    case 52: {
      Palette p{};
      Ramp(p, 0, 60, {{0, 0, 0}, {0, 4, 24}, {0, 40, 56}, {63, 63, 63}});
      Ramp(p, 60, 249, {{63, 63, 63}, {20, 40, 60}, {8, 4, 30}, {0, 0, 2}});
      return Flat(p);
    }
    case 53: return Landscape(block, 1, 13, false);
    case 54: return Landscape(block, 0, 14, false);
    case 56: {
      Palette p{};
      Ramp(p, 0, 49, {{0, 0, 0}, {30, 0, 0}, {60, 30, 0}, {63, 63, 50}});
      Ramp(p, 50, 249, {{20, 2, 0}, {6, 0, 0}});
      return Flat(p);
    }
    case 57: return Landscape(block, 0, 40, false);
    case 58: return Landscape(block, 1, 26, true);
    case 59: return Landscape(block, 0, 90, false);
    case 60: return Landscape(block, 51, 90, false);
    case 61: return Landscape(block, 0, 50, false);
    case 63: return Landscape(block, 1, 213, false);
    case 65: return Landscape(block, 1, 14, false);
    case 66: return Landscape(block, 0, 14, false);
    case 67: return Card("kelvoran");
    case 68: return Card("a vrel production");
    case 69: return Card("1996");
    case 70: return Card("the end");
  }
  return Landscape(block, 0, 14, false);
}

}  // namespace datagen::art
