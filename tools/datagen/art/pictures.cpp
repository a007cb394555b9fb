/*
 * Separates picture blocks from the rest by block kind, leaving out the two font sheets, and
 * passes each picture block on to ScenePicture; other numbers that reach PictureFor throw
 * std::logic_error.
 */
#include "art/pictures.h"

#include <stdexcept>
#include <string>

#include "art/canvas.h"
#include "art/scenes.h"
#include "dmath.h"
#include "formats/blocks.h"

namespace datagen::art {

bool IsArtBlock(int block) {
  using formats::BlockKind;
  const auto kind = formats::BlockInfo(block).kind;
  return (kind == BlockKind::kCmp || kind == BlockKind::kRaw) && block != formats::kBlockBigFont &&
         block != formats::kBlockSmallFont;
}

PictureRecipe PictureFor(int block) {
  if (!IsArtBlock(block)) throw std::logic_error("block " + std::to_string(block) + " is not a picture");
  return ScenePicture(block);
}

}  // namespace datagen::art
