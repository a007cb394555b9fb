// The two font sheets the program cuts its fonts from.
#pragma once

#include "formats/font_sheets.h"
#include "picture.h"

namespace datagen {

using formats::BigGlyphPlace;
using formats::GlyphPlace;
using formats::kBigCellH;
using formats::kBigCellW;
using formats::kBigFirstRowGlyphs;
using formats::kGlyphChars;
using formats::kGlyphWidths;
using formats::kSmallFirstRowGlyphs;
using formats::kSmallSheetRows;
using formats::SmallGlyphPlace;

Picture BigFontSheet();
Picture SmallFontSheet();

}  // namespace datagen
