// The word table: the constant caption strings that several scenes pick by entry number. In the
// program's data each entry sits in a short-string slot of 256 bytes (a length byte and up to
// 255 characters), so entry n lives at byte n x 256. Entries the show never reads are empty.
#pragma once

#include <string_view>

// Number of slots in the table (entries 0-64).
inline constexpr int kWordTableEntries = 65;

// Entry `entry` of the table, with its trailing spaces; empty for unused or out-of-range entries.
std::string_view WordTable(int entry);

// First entries of the groups the scenes pick from.
inline constexpr int kWordMonologue = 17;    // 17-36: the scrolling monologue's lines
inline constexpr int kWordSpaceAge = 38;     // 38-42: the space age captions
inline constexpr int kWordContact = 43;      // 43-57: the montage and title words
inline constexpr int kWordContactCount = 15;
inline constexpr int kWordCreation = 59;     // 59-64: who created this, last stage
inline constexpr int kWordCreationCount = 6;
