// The donuts scene's nearest-saved-colour drain, exposed for its tests.
#pragma once

#include <cstdint>
#include <optional>

inline constexpr int kSavedColours = 15;
inline constexpr int kRed = 0, kGreen = 1, kBlue = 2;

// The muted colours the scene drains into: DAC entries 0-14 while the DAC holds PicturePalette.
extern std::uint8_t SavedColours[kSavedColours * 3];

// The saved colour whose component `saved_component` is strictly nearer than 60 to component
// `current_component` of CurrentPalette entry `entry` (ties keep the lower number); none if no
// saved colour is that near.
std::optional<int> NearestSavedColour(int entry, int saved_component, int current_component);
// SetColor for entries first..last with their nearest saved colours; entries without one keep
// their colours.
void DrainToSavedColours(int first, int last, int saved_component, int current_component);
