// The still pictures, block by block: how each is drawn and what may be merged when its
// budget forces simplification.
#pragma once

#include "cmp_writer.h"

namespace datagen::art {

struct PictureRecipe {
  Renderer render;
  MergeRule merge;  // empty: anything may merge
};

// The picture of block n (a CMP or raw picture block other than the font sheets).
PictureRecipe PictureFor(int block);

// Blocks whose content is a picture drawn by PictureFor.
bool IsArtBlock(int block);

}  // namespace datagen::art
