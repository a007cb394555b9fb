#include "scenes/scene_table.h"

#include <vector>

namespace {

// One line per scene, in show order; a scene joins the table when it exists.
const std::vector<Scene> kScenes = {
    {1, "TitleCards", TitleCards},
    {2, "SpaceAge", SpaceAge},
    {3, "WhatAboutThis", WhatAboutThis},
    {4, "TitleAnimation", TitleAnimation},
    {5, "ScriptureQuotation", ScriptureQuotation},
    {6, "CoarsePlasma", CoarsePlasma},
    {7, "WhoCreatedThis", WhoCreatedThis},
    {8, "ScrollingLetters", ScrollingLetters},
    {9, "CentreBurst", CentreBurst},
    {10, "SpacecraftQuotation", SpacecraftQuotation},
    {11, "LettersAndYou", LettersAndYou},
    {12, "ShakingPicture", ShakingPicture},
    {13, "PictureFlicker", PictureFlicker},
    {14, "LineFans", LineFans},
    {15, "Donuts", Donuts},
    {16, "FlashingWords", FlashingWords},
    {17, "ScrollingPicture", ScrollingPicture},
    {18, "ColourCycledPictures", ColourCycledPictures},
    {19, "ScrollingMonologue", ScrollingMonologue},
    {20, "OutwardFlow", OutwardFlow},
    {21, "ZoomingPictures", ZoomingPictures},
};

}  // namespace

std::span<const Scene> SceneTable() { return kScenes; }

const Scene* FindScene(int number) {
  for (const Scene& scene : kScenes) {
    if (scene.number == number) return &scene;
  }
  return nullptr;
}
