// The show order: the scene procedures in the order the driver plays them.
#pragma once

#include <span>
#include <string_view>

// The 21 scenes, in show order.
void TitleCards();
void SpaceAge();
void WhatAboutThis();
void TitleAnimation();
void ScriptureQuotation();
void CoarsePlasma();
void WhoCreatedThis();
void ScrollingLetters();
void CentreBurst();
void SpacecraftQuotation();
void LettersAndYou();
void ShakingPicture();
void PictureFlicker();
void LineFans();
void Donuts();
void FlashingWords();
void ScrollingPicture();
void ColourCycledPictures();
void ScrollingMonologue();
void OutwardFlow();
void ZoomingPictures();

struct Scene {
  int number;             // place in the show, 1-21
  std::string_view name;  // the procedure's name (scene log)
  void (*procedure)();
};

// The scenes that exist, in show order (numbers ascending, gaps where a scene is missing).
std::span<const Scene> SceneTable();
// The entry with that show number, or nullptr.
const Scene* FindScene(int number);
