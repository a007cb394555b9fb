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
};

}  // namespace

std::span<const Scene> SceneTable() { return kScenes; }

const Scene* FindScene(int number) {
  for (const Scene& scene : kScenes) {
    if (scene.number == number) return &scene;
  }
  return nullptr;
}
