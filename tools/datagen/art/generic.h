// A simple night landscape that any group can fall back on: sky gradient, stars, hills.
#pragma once

#include "art/canvas.h"

namespace datagen::art {

Tone NightLandscape(std::uint32_t seed, double horizon = 140);

}  // namespace datagen::art
