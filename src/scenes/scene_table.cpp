/*
 * Adapts the scene functions to one call signature and keeps them in a constant table, which
 * callers either walk in show order or search by show number.
 */
#include "scenes/scene_table.h"

#include <vector>

namespace {

// A scene that needs none of the inputs.
template <void (*procedure)()>
void Plain(const SceneInputs&) {
  // The function is a template argument, so each instantiation is its own plain function that fits
  // Scene::procedure without captured state.
  procedure();
}

// One line per scene, in show order.
const std::vector<Scene> kScenes = {
    {1, "TitleCards", Plain<TitleCards>},
    {2, "SpaceAge", Plain<SpaceAge>},
    {3, "WhatAboutThis", Plain<WhatAboutThis>},
    {4, "TitleAnimation", Plain<TitleAnimation>},
    {5, "ScriptureQuotation", Plain<ScriptureQuotation>},
    {6, "CoarsePlasma", Plain<CoarsePlasma>},
    {7, "WhoCreatedThis", Plain<WhoCreatedThis>},
    {8, "ScrollingLetters", Plain<ScrollingLetters>},
    {9, "CentreBurst", Plain<CentreBurst>},
    {10, "SpacecraftQuotation", Plain<SpacecraftQuotation>},
    {11, "LettersAndYou", Plain<LettersAndYou>},
    {12, "ShakingPicture", Plain<ShakingPicture>},
    {13, "PictureFlicker", Plain<PictureFlicker>},
    {14, "LineFans", Plain<LineFans>},
    {15, "Donuts", Plain<Donuts>},
    {16, "FlashingWords", Plain<FlashingWords>},
    {17, "ScrollingPicture", Plain<ScrollingPicture>},
    {18, "ColourCycledPictures", Plain<ColourCycledPictures>},
    {19, "ScrollingMonologue", [](const SceneInputs& in) { ScrollingMonologue(in.prompt_key); }},
    {20, "OutwardFlow", Plain<OutwardFlow>},
    {21, "ZoomingPictures", Plain<ZoomingPictures>},
};

}  // namespace

// The span views kScenes without copying, so use it only once this file's static initialisation
// has run.
std::span<const Scene> SceneTable() { return kScenes; }

// Matches the number field, not the index: 5 returns the entry at index 4.
const Scene* FindScene(int number) {
  for (const Scene& scene : kScenes) {
    if (scene.number == number) return &scene;
  }
  // Reached for numbers outside 1-21, such as 0 or 22.
  return nullptr;
}
