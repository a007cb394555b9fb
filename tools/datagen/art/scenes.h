// The pictures of each group of blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "art/canvas.h"
#include "art/pictures.h"

namespace datagen::art {

PictureRecipe ScenePicture(int block);

// Per group; each takes the block number.
PictureRecipe Bank1Picture(int block);
PictureRecipe Bank2Picture(int block);
PictureRecipe Bank3Picture(int block);  // includes the mask, block 25
PictureRecipe Bank4Picture(int block);
PictureRecipe SpaceAgePicture(int block);
PictureRecipe OtherPicture(int block);

// Shared helpers.
std::vector<std::uint8_t> Indices(int first, int last);
Picture Finish(const Tone& t, const Quantiser& q, double detail, const Palette& pal, const Fixed* fixed = nullptr);
// Rules for merging runs: keep pixels on the same side of a threshold (dark below `t`).
MergeRule KeepBelow(int t);
MergeRule KeepEqual(std::uint8_t v);  // pixels equal to v stay, others may not become v

}  // namespace datagen::art
