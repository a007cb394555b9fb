/*
 * Routes a block number to the picture function of its group, and holds small helpers for index
 * lists, quantising and merge rules.
 */
#include "art/scenes.h"

#include <stdexcept>
#include <string>

namespace datagen::art {

std::vector<std::uint8_t> Indices(int first, int last) {
  std::vector<std::uint8_t> v;
  // Both ends count: Indices(0, 14) gives 15 entries, and first above last gives none.
  for (int i = first; i <= last; ++i) v.push_back(static_cast<std::uint8_t>(i));
  return v;
}

Picture Finish(const Tone& t, const Quantiser& q, double detail, const Palette& pal, const Fixed* fixed) {
  Picture p;
  p.palette = pal;
  Quantise(t, q, detail, p, fixed);
  return p;
}

MergeRule KeepBelow(int t) {
  // With t = 16, 3 may merge into 15 but not into 16.
  return [t](std::uint8_t from, std::uint8_t into) { return (from < t) == (into < t); };
}

MergeRule KeepEqual(std::uint8_t v) {
  return [v](std::uint8_t from, std::uint8_t into) { return (from == v) == (into == v); };
}

PictureRecipe ScenePicture(int block) {
  if (block >= 5 && block <= 14) return Bank1Picture(block);
  if (block >= 15 && block <= 24) return Bank2Picture(block);
  if (block >= 25 && block <= 33) return Bank3Picture(block);
  if (block >= 34 && block <= 43) return Bank4Picture(block);
  if (block >= 45 && block <= 49) return SpaceAgePicture(block);
  if (block >= 51 && block <= 70) return OtherPicture(block);
  // Reached by 44 and 50, which lie between the ranges, and by numbers below 5 or above 70.
  throw std::logic_error("no picture for block " + std::to_string(block));
}

}  // namespace datagen::art
