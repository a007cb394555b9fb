// Scene 5, a scripture quotation (about 9 seconds). A raw picture whose black areas are filled
// with noise shows an eight-line quotation (Joel 2:30-31, King James wording fitted to the
// lines) with its citation. The noise shimmers by palette rotation for 6 seconds; then the text
// dissolves at random spots for 3 seconds, as fast as the machine allows, and whatever is left
// of it vanishes at once.
#include <cstdint>

#include "scenes/quotation_over_noise.h"
#include "scenes/scene_table.h"

namespace {

// Lengths, spaces and places are fixed: the citation sits right of centre and reaches row 199.
constexpr CaptionLine kLines[] = {
    {"i will shew wonders in", 10, 5},
    {"the heavens and earth", 10, 30},
    {"blood, and fire, and  ", 10, 55},
    {"pillars of smoke.     ", 10, 80},
    {"the sun shall be turned", 10, 105},
    {"to darkness, and the   ", 10, 130},
    {"moon...", 10, 155},
    {" joel 2:30, 31  ", 145, 173},
};

}  // namespace

void ScriptureQuotation() { PlayQuotationOverNoise(kLines); }
