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
// prompt_key: the key that answered the sound-card prompt (Enter: no music).
void ScrollingMonologue(char prompt_key);
void OutwardFlow();
void ZoomingPictures();

// What the driver hands every scene.
struct SceneInputs {
  char prompt_key;  // the key that answered the sound-card prompt: Enter (13) or a digit
};

struct Scene {
  int number;             // place in the show, 1-21
  std::string_view name;  // the procedure's name (scene log)
  void (*procedure)(const SceneInputs& inputs);
};

// The scenes, in show order (numbers ascending).
std::span<const Scene> SceneTable();
// The entry with that show number, or nullptr.
const Scene* FindScene(int number);
