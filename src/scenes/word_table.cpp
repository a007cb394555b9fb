// The word table's contents. Lengths matter: the monologue lines keep their trailing spaces so
// that each covers the full width of its row.
#include "scenes/word_table.h"

#include <array>

#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"

namespace {

// Holds the caption strings that scenes pick by adding an offset to a group's first entry, and the
// helpers that place a word and erase it again. A flashing scene restores the band, looks a word
// up, centres it with WordX and draws it.
constexpr std::uint16_t kBandOffset = kWordBandTop * kScreenWidth;
constexpr std::uint32_t kBandBytes = kBigGlyphHeight * kScreenWidth;

// Entries not assigned here, such as 37 and 58, stay empty views.
constexpr std::array<std::string_view, kWordTableEntries> kEntries = [] {
  std::array<std::string_view, kWordTableEntries> t{};
  t[17] = "                     ";
  t[18] = "is there something   ";
  t[19] = "your government knows";
  t[20] = "and you don't know? ";
  t[21] = "you've been hearing ";
  t[22] = "this 'they are here'";
  t[23] = "shit for some time   ";
  t[24] = "now.                 ";
  t[25] = "i am not trying to   ";
  t[26] = "sound like a god damn";
  t[27] = "preacher.            ";
  t[28] = "open your eyes...    ";
  for (int i = 29; i <= 36; ++i) t[i] = "                     ";
  t[38] = "the space age";
  t[39] = "industrial revolution";
  t[40] = "don't be fooled";
  t[41] = "you still have to learn";
  t[42] = "you are not alone";
  t[43] = "alien";
  t[44] = "culture";
  t[45] = "technology";
  t[46] = "information";
  t[47] = "knowledge";
  t[48] = "race";
  t[49] = "supremacy";
  t[50] = "contact";
  t[51] = "abduction";
  t[52] = "anxiety";
  t[53] = "cooperation";
  // Random picks run from 43 to 43 + 15 - 1 = 57, so this group must stay contiguous and match its
  // count in the header.
  t[54] = "enslavery";
  t[55] = "galaxy";
  t[56] = "invasion";
  t[57] = "terror";
  t[59] = "creation";
  t[60] = "divine";
  t[61] = "alien";
  t[62] = "evolution";
  t[63] = "accident";
  t[64] = "intervention";
  return t;
}();

}  // namespace

std::string_view WordTable(int entry) {
  if (entry < 0 || entry >= kWordTableEntries) return {};
  return kEntries[entry];
}

std::int16_t WordX(std::string_view word) {
  // "contact" gives 320 - 91 = 229, so x = 114. Beyond 24 characters the subtraction wraps: 25
  // would give 32765.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(320 - 13 * word.size()) >> 1);
}

// Screen1 must already hold the current frame without words.
void RestoreWordBand() { rtl::Move(Screen1, kBandOffset, kFrameBuffer, kBandOffset, kBandBytes); }
