// The frame sheet (block 61): the bars and corner plates of the shaking picture's frame, each a
// rectangle of the sheet that the scene copies around the picture. datagen draws them where the
// scene takes them; pixels outside them are never shown.
#pragma once

#include <array>

namespace formats::frame_sheet {

struct Part {
  int x0, x1, y0, y1;  // inclusive
  bool vertical;       // a side bar
};

inline constexpr std::array<Part, 8> kParts = {{
    {0, 319, 0, 20, false},    // top bar
    {0, 52, 22, 42, false},    // the top bar's right end
    {0, 319, 45, 64, false},   // bottom bar
    {55, 103, 22, 42, false},  // the bottom bar's right end
    {0, 25, 67, 196, true},    // left bar
    {27, 52, 67, 173, true},   // the left bar's lower end
    {54, 79, 67, 196, true},   // right bar
    {82, 107, 67, 173, true},  // the right bar's lower end
}};

}  // namespace formats::frame_sheet
