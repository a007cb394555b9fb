// The driver's state and its show loop, for the launcher and the tests.
#pragma once

#include <cstdint>
#include <span>

#include "scenes/scene_table.h"

// 0 while every start-up check passed, else the number of the first failed one:
// 1 base memory, 2 no XMS driver, 3 XMS memory, 4 XMS blocks, 5 no sound card.
extern std::uint8_t StartupState;
// The key that answered the sound-card prompt: Enter (13) or a digit.
extern char PromptKey;
// The sound card's base port, 600h + 10h x digit.
extern std::uint16_t SoundPort;

// The scenes ProgramMain plays: SceneTable() unless a launcher or a test chose others (a run
// setting, kept across ResetProgramState).
void SetShowScenes(std::span<const Scene> scenes);
void ResetShowScenes();  // back to SceneTable()
std::span<const Scene> ShowScenes();

// Plays the scenes in order; before every scene but the first, one waiting key is read and Esc
// ends the show. Returns false when Esc ended it.
bool PlayScenes(std::span<const Scene> scenes);
