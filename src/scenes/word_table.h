// The word table: the constant caption strings that several scenes pick by entry number. In the
// program's data each entry sits in a short-string slot of 256 bytes (a length byte and up to
// 255 characters), so entry n lives at byte n x 256. Entries the show never reads are empty.
#pragma once

#include <cstdint>
#include <string_view>

// Number of slots in the table (entries 0-64).
inline constexpr int kWordTableEntries = 65;

// Entry `entry` of the table, with its trailing spaces; empty for unused or out-of-range entries.
std::string_view WordTable(int entry);

// First entries of the groups the scenes pick from.
inline constexpr int kWordMonologue = 17;  // 17-36: the scrolling monologue's lines
inline constexpr int kWordSpaceAge = 38;   // 38-42: the space age captions
inline constexpr int kWordContact = 43;    // 43-57: the montage and title words
inline constexpr int kWordContactCount = 15;
inline constexpr int kWordCreation = 59;  // 59-64: who created this, last stage
inline constexpr int kWordCreationCount = 6;

// The x that centres a word in the big font, taking 13 pixels a character:
// (320 - 13 x length) shifted right by one (for every entry of the table the same as div 2).
std::int16_t WordX(std::string_view word);

// The word band near the top of the screen where two scenes flash words over an animation:
// rows 30-56, restored from a clean copy of the frame in Screen1.
inline constexpr std::int16_t kWordBandTop = 30;
// Copies the band's rows of Screen1 onto the frame buffer, erasing the word drawn there.
void RestoreWordBand();
